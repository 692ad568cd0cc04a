#include "messages.h"

#include <vlc/vlc.h>

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "audio_output.h"
#include "console.h"
#include "location.h"

namespace {

// All that the messages keep, with who writes and who reads each part.
struct messages_state {
  // libVLC logs from any of its threads; the error event carries no text
  // and libvlc_errmsg() is empty on the event thread, so the newest
  // error-level message is kept as the reason shown for a failed track.
  // All under log_lock; written by libVLC's threads and the worker, read
  // by the worker.
  std::mutex log_lock;
  std::string last_error;
  std::set<std::string> errors_shown;  // this track's, each printed once
  std::string track_error;             // why the track failed, once it did
  bool track_failed = false;
  bool no_output = false;  // this track's sound has no output
  // Set by the main thread before libVLC's threads log; read by them.
  std::atomic<bool> own_output{false};
  // Set by whichever thread of libVLC's first loads FFmpeg.
  std::atomic<bool> ffmpeg_routed{false};
  void (*track_over_hook)() = nullptr;
  // The track's location and the zone its list came from, lowered to each
  // address it led to; written by the worker before libVLC is handed it,
  // read and written by libVLC's threads as they open what it leads to.
  std::mutex origin_lock;
  std::string origin_uri;
  net_zone origin_zone = net_zone::this_machine;
};

messages_state messages;
const size_t most_errors_shown = 256;

// libVLC's words when a track's sound has nowhere to go: it then plays
// the track silently at full speed, or not at all.
const char no_audio_output[] = "failed to create audio output";

// Each message once a track; log_lock held.
void show_once_locked(const char* text) {
  if (messages.errors_shown.size() < most_errors_shown && messages.errors_shown.insert(text).second)
    say_error("libVLC: %s\n", clean_text(text).c_str());
}

void show_once(const char* text) {
  std::lock_guard<std::mutex> guard(messages.log_lock);
  show_once_locked(text);
}

// What libVLC says when the own output's setup refuses a track.
const char* const own_output_lines[] = {"no suitable audio output module", "module not functional",
                                        no_audio_output, "buffer deadlock prevented"};

bool said_by_own_output(const char* text) {
  for (const char* line : own_output_lines)
    if (strcmp(text, line) == 0) return true;
  return false;
}

// The track fails with `why` unless it failed already; log_lock held.
void fail_track_locked(const std::string& why) {
  if (messages.track_failed) return;
  messages.track_error = why;
  messages.track_failed = true;
}

// libVLC opens every source through one function, which says so first:
// for the track's own location, for each redirect it follows and for each
// segment of a stream. Its message carries the location in libVLC's own
// writable copy; emptied, it makes that open fail before any module runs.
const char creating_access[] = "creating access: %s";


// A network location that reaches a zone more private than the one it
// came from is refused; one that may be opened lowers the zone to its own.
location_result check_zone(const char* uri) {
  if (!is_network_uri(uri)) return {true, uri, ""};
  // Resolved outside the lock: a slow name server holds only this thread.
  net_zone to;
  std::string address;
  if (!zone_of_host(host_of(uri), &to, &address)) return {true, uri, ""};
  std::lock_guard<std::mutex> guard(messages.origin_lock);
  if (!may_lead(messages.origin_zone, to)) {
    std::string why = zone_refusal(messages.origin_zone, to, address);
    return {false, "", uri == messages.origin_uri ? why : "the location led to " + std::string(uri) + ", and " + why};
  }
  messages.origin_zone = to;
  return {true, uri, ""};
}

// A location libVLC was led to that the table does not allow is never
// opened, and the track fails with the reason.
void check_access(int level, const char* format, va_list args) {
  if (level != LIBVLC_DEBUG || strcmp(format, creating_access) != 0) return;
  va_list copy;
  va_copy(copy, args);
  char* uri = va_arg(copy, char*);
  va_end(copy);
  if (!uri) return;
  location_result verdict;
  {
    std::lock_guard<std::mutex> guard(messages.origin_lock);
    verdict = check_handover(messages.origin_uri, uri);
  }
  if (verdict.ok) verdict = check_zone(uri);
  if (verdict.ok) return;
  *uri = '\0';
  {
    std::lock_guard<std::mutex> guard(messages.log_lock);
    fail_track_locked(verdict.why);
  }
  if (messages.track_over_hook) messages.track_over_hook();
}

// The one libavutil that libVLC's decoders link; a newer FFmpeg's first.
const char* const libavutil_names[] = {"libavutil.so.58", "libavutil.so.57",
                                       "libavutil.so.56"};

// That library, opened with `flags`; null when none is there (or, with
// RTLD_NOLOAD, none is loaded yet).
void* open_libavutil(int flags) {
  for (const char* name : libavutil_names)
    if (void* library = dlopen(name, flags)) return library;
  return nullptr;
}

// libVLC's FFmpeg demuxer ends its message with FFmpeg's error code given
// to strerror, which knows only the system's: "Unknown error 1094995529"
// is FFmpeg's "Invalid data found when processing input". FFmpeg's own
// codes are four letters, and FFmpeg, loaded by the demuxer that said it,
// words them.
void word_ffmpeg_error(char* text, size_t size) {
  const char unknown[] = "Unknown error ";
  char* at = nullptr;  // the last one
  for (char* found = strstr(text, unknown); found; found = strstr(found + 1, unknown)) at = found;
  if (!at) return;
  char* digits = at + sizeof unknown - 1;
  char* end = nullptr;
  long code = strtol(digits, &end, 10);
  if (end == digits || *end != '\0' || code < (1L << 24) || code > INT_MAX) return;
  void* library = open_libavutil(RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!library) return;
  typedef int (*wording)(int, char*, size_t);
  auto words = reinterpret_cast<wording>(dlsym(library, "av_strerror"));
  char said[128];
  bool known = words && words(static_cast<int>(-code), said, sizeof said) == 0;
  dlclose(library);
  if (known) snprintf(at, size - static_cast<size_t>(at - text), "%s", said);
}

// Said at the error level, but libVLC's own adjustment: its input came
// late for its clock (after a stop of the process, a slow stream) and it
// buffers more from then on. Nothing for the user to do, and never the
// reason a track fails.
const char* const adjustments[] = {"ES_OUT_SET_(GROUP_)PCR"};

bool is_adjustment(const char* format) {
  for (const char* start : adjustments)
    if (strncmp(format, start, strlen(start)) == 0) return true;
  return false;
}

void on_log(void*, int level, const libvlc_log_t*, const char* format, va_list args) {
  check_access(level, format, args);
  if (level < LIBVLC_ERROR || is_adjustment(format)) return;
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  word_ffmpeg_error(text, sizeof text);
  std::lock_guard<std::mutex> guard(messages.log_lock);
  messages.last_error = text;
  if (strstr(text, no_audio_output)) messages.no_output = true;
  // The own output's failure is the track's error line already; so is the
  // module that making the player tries when the server is silent at the
  // start.
  std::string why;
  if (messages.own_output && said_by_own_output(text) &&
      (audio_output_failed(&why) || audio_output_server_silent()))
    return;
  show_once_locked(text);
}

// FFmpeg's levels: panic 0, fatal 8, error 16; warnings and below are noise.
const int ffmpeg_error_level = 16;

// The head of FFmpeg's AVClass, stable across its versions.
struct ffmpeg_class {
  const char* class_name;
  const char* (*item_name)(void* context);
};

void on_ffmpeg_log(void* context, int level, const char* format, va_list args) {
  if (level > ffmpeg_error_level) return;
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  size_t length = strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
    text[--length] = '\0';
  if (length == 0) return;
  // The decoder's name, without the context's address that FFmpeg would
  // print: the same message of every frame is then one message.
  const ffmpeg_class* owner = context ? *static_cast<ffmpeg_class**>(context) : nullptr;
  const char* name = owner && owner->item_name ? owner->item_name(context) : nullptr;
  char line[1100];
  snprintf(line, sizeof line, "%s: %s", name ? name : "FFmpeg", text);
  show_once(line);
}

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void messages_listen(libvlc_instance_t* instance, void (*track_over)()) {
  messages.track_over_hook = track_over;
  libvlc_log_set(instance, on_log, nullptr);
}

void messages_library_loaded() {
  // Only once a module of libVLC's brought it: loaded for every track, it
  // mapped libva, VDPAU and OpenCL into the play of a WAV. The call comes
  // before the module's first use, so FFmpeg has said nothing yet.
  if (messages.ffmpeg_routed.load()) return;
  // Kept loaded, so that the callback stays in place.
  void* library = open_libavutil(RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!library) return;
  typedef void (*callback)(void*, int, const char*, va_list);
  typedef void (*set_callback)(callback);
  if (auto set = reinterpret_cast<set_callback>(dlsym(library, "av_log_set_callback")))
    set(on_ffmpeg_log);
  messages.ffmpeg_routed = true;
}

void messages_quiet_alsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  typedef void (*handler)(const char*, int, const char*, int, const char*, ...);
  typedef int (*set_handler)(handler);
  // Kept loaded, so that the handler stays in place.
  if (auto set = reinterpret_cast<set_handler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(quiet_alsa);
}

void messages_own_output(bool used) { messages.own_output = used; }

void messages_new_track(const media_source& source) {
  {
    std::lock_guard<std::mutex> guard(messages.log_lock);
    messages.last_error.clear();
    messages.errors_shown.clear();
    messages.track_error.clear();
    messages.track_failed = false;
    messages.no_output = false;
  }
  std::lock_guard<std::mutex> guard(messages.origin_lock);
  messages.origin_uri = source.uri;
  messages.origin_zone = source.zone;
}

std::string messages_latest_error(const char* fallback) {
  std::lock_guard<std::mutex> guard(messages.log_lock);
  return messages.last_error.empty() ? fallback : messages.last_error;
}

void messages_track_failed() {
  std::lock_guard<std::mutex> guard(messages.log_lock);
  fail_track_locked(messages.last_error.empty() ? "unknown error" : messages.last_error);
}

bool messages_take_failure(std::string* why) {
  std::lock_guard<std::mutex> guard(messages.log_lock);
  if (!messages.track_failed) return false;
  *why = messages.track_error;
  messages.track_failed = false;
  return true;
}

bool messages_no_output() {
  std::lock_guard<std::mutex> guard(messages.log_lock);
  return messages.no_output;
}

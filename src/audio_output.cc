#include "audio_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "audio_clock.h"
#include "pulse_library.h"

namespace {

// What the server holds ahead of what it plays, and how much it asks for
// at a time. The server gives the sink the rest as its latency, 220 - 2 x
// 100 = 20 ms, so that it works in blocks of 20 ms (asked for less, it ran
// at 0.5 ms, 2,000 wake-ups a second). Measured on a sink that keeps time
// like a card: with more than about 23 ms there, the server's reports put
// each sample up to 42.6 ms later than it was heard, and a picture would
// lag its sound; a queue of 220 ms lets one track's last samples run on
// until the next one's first.
const unsigned buffered_ms = 220;
const unsigned asked_ms = 100;
// PipeWire rounds that latency down to a power of two frames of its
// graph, 20 ms to 512, a cycle twice as often as libVLC's own output gets
// (1024). 32 ms gives 1024 at 44.1 and 48 kHz.
const unsigned pipewire_buffered_ms = 232;
bool on_pipewire = false;

// How long the server may leave a connection, a new stream, a write or a
// drain unanswered before it counts as gone (a daemon stopped with
// SIGSTOP answers nothing and says nothing); well within the limits of a
// track, so that the track is given up and the list goes on.
const int64_t server_limit_ms = 5000;
// How often a server that went away is looked for again.
const int64_t retry_us = 200000;
// A wait for room this long means the server stood still (frozen, or a
// machine that swapped): libVLC's clock ran on and it would drop what
// follows, so the track is moved back to what was written.
const int64_t stood_still_us = 500000;
// The longest hole in a track's sound kept as silence.
const int64_t most_hole_us = 1000000;
// How long blocks are held back for the move the play loop is asked for.
const int64_t resync_limit_us = 2000000;
// How long the start waits for the server's first answer.
const int64_t first_answer_us = 500000;
// The rate is corrected at most this often: each change is a request to
// the server.
const int64_t rate_check_us = 500000;
// How old the server's timing report may grow before a new one is asked:
// enough to see a drift, rarely enough to cost the server nothing.
const int64_t timing_report_us = 500000;

// libVLC's play times are on its clock, which is the monotonic one.
int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One connection for the whole run; its loop's lock guards everything below.
pa_threaded_mainloop* loop = nullptr;
// Held while the loop is freed, and by the signals' thread while it uses
// the loop to silence the sound: a quit may come at any moment.
std::mutex loop_life;
pa_context* context = nullptr;

struct stream {
  pa_stream* server = nullptr;
  unsigned rate = 0, channels = 0;
  size_t frame_bytes = 0;
  bool first = true;         // no block of this track written yet
  bool drained = false;      // the track's last block is written
  bool heard_out = false;    // and the server has played it all
  pa_operation* draining = nullptr;  // a drain asked for before a pause
  int64_t first_heard_at = 0;  // when its first sample was to be heard
  int64_t written_until_pts = 0;  // libVLC's time of the end of what was written
  bool resyncing = false;    // waiting for libVLC's flush of a move asked for
  int64_t read_seen = 0;     // where the server read at the last look, and when
  int64_t read_seen_at = 0;
  bool read_moving = false;
  int64_t resync_until = 0;
  bool start_measured = false;
  bool dead = false;         // the server stopped answering: never wait again
  int64_t offset_us = 0;     // heard this much after libVLC's play times
  int64_t written = 0;       // bytes written since the stream opened, holes too
  bool written_unknown = false;  // after a flush: as far as the server read
  pa_operation* report = nullptr;  // a timing report asked for
  unsigned asked_rate = 0;   // the rate last asked of the server
  int64_t rate_checked_at = 0;
  int64_t over_at = 0;       // when the server's side ended; 0 while it runs
  int64_t sink_us = 0;       // what the sink held beyond what it read, at the last look
  // The last bytes written, to be written again into a new stream when
  // the server went away before they were heard: the end of the track
  // before, whose libVLC input is gone. Its end is at `written`.
  std::vector<uint8_t> kept;
  size_t kept_at = 0;        // where the next byte goes
  int64_t kept_bytes = 0;    // how many of them are valid
  int64_t track_from = -1;   // `written` at this track's first sample; -1: none yet
  // Its bytes since then are its time since its start, one for one: no
  // move, no flush, no picture's rate. Where the server had played it to
  // is then told by them, not by libVLC's clock, which lags the sound.
  bool track_plain = false;
  // libVLC 3 drains a decoder once in its life: after a move back from
  // its end (a resume after the server came back, a seek in the last
  // moments), its next end is a plain flush. Once its drain came, a flush
  // waits for what follows: a block (a move, and the queue goes) or the
  // input's end (the queue is the track's end, and is heard).
  bool drain_spent = false;
  bool flush_due = false;
};

// The stream of the track that plays, or the one kept open after it for
// the next track's first samples to follow its last ones.
stream* current = nullptr;
bool drain_waits = true;

// Set from other threads: a skip or a quit, and what the track shows.
std::atomic<bool> interrupted{false};
std::atomic<bool> follow_picture{false};
std::atomic<unsigned long> blocks{0};
std::atomic<bool> held{false};  // libVLC's pause reached the stream
// Where on libVLC's clock (the monotonic one, µs) the last block handed
// over ends.
std::atomic<int64_t> handed_until_us{0};
bool server_silent = false;  // at the start: there, but not answering
// When this track's last sample is heard to its end (monotonic, µs; 0
// until its drain or a skip says).
std::atomic<int64_t> sound_ends_at{0};
// The next track's first sample is heard no earlier than this (0: at once),
// and how long the last track took from its start to its first sample.
std::atomic<int64_t> hold_until{0};
std::atomic<int64_t> track_started_at{0};
std::atomic<int64_t> startup_us{-1};
// A move of the track asked of the play loop, to what libVLC's time
// `resume_pts` was.
std::atomic<bool> resume_wanted{false};
std::atomic<int64_t> resume_pts{0};
std::atomic<int64_t> resume_ms{-1};  // the place in the track instead, when known
// Set by the play loop once it has asked libVLC for that move. Till then
// libVLC's thread is held in the output: dropping its blocks unwritten
// would let a short track run to its end first, and its rest be lost.
std::atomic<bool> resume_issued{false};
// How much later than the first report said a new stream's first sample
// is heard: PipeWire's reports leave out its graph until the stream runs.
int64_t start_error_us = 0;
const int64_t most_start_error_us = 200000;
// A stream's first sample is placed by its reports once it has played
// this long.
const int64_t start_measured_after_us = 300000;
// libVLC's volume, set on the stream in the server (never a second copy
// of libVLC's own mixer), also on each new stream; 1 is 100 %.
float volume = 1.0f;
bool muted = false;

pa_cvolume server_volume(unsigned channels) {
  pa_cvolume levels;
  pulse.cvolume_set(&levels, channels, pulse.volume_from_linear(muted ? 0.0 : volume));
  return levels;
}

std::mutex failure_lock;
std::string failure;  // why this track's sound cannot play; empty: it can
std::string track_name;  // under failure_lock: what the stream is called

// What sound settings and mixers show for the stream: music, and the
// track's name (the application's name is the connection's).
pa_proplist* stream_properties() {
  pa_proplist* properties = pulse.properties_new();
  pulse.properties_set(properties, PA_PROP_MEDIA_ROLE, "music");
  std::lock_guard<std::mutex> guard(failure_lock);
  pulse.properties_set(properties, PA_PROP_MEDIA_NAME,
                       track_name.empty() ? "tarvolin" : track_name.c_str());
  return properties;
}

void fail(const std::string& why) {
  std::lock_guard<std::mutex> guard(failure_lock);
  if (failure.empty()) failure = why;
}

std::string server_error(const char* what) {
  return std::string(what) + ": " + pulse.strerror(pulse.context_errno(context));
}

void wake(pa_context*, void*) { pulse.signal(loop, 0); }
// The server's side of a stream changed state; one that ended is noted
// with its moment, up to which it played.
void on_stream_state(pa_stream* server, void* data) {
  auto* s = static_cast<struct stream*>(data);
  if (!PA_STREAM_IS_GOOD(pulse.stream_state(server)) && s->over_at == 0) s->over_at = now_us();
  pulse.signal(loop, 0);
}
void wake_on_write(pa_stream*, size_t, void*) { pulse.signal(loop, 0); }
void wake_on_time(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  pulse.signal(loop, 0);
}
void wake_on_done(pa_stream*, int, void*) { pulse.signal(loop, 0); }

// Waits, the loop's lock held, until `done()` or `limit_us` have passed;
// a skip or a quit ends the wait too. False when `done()` is not true.
template <typename test>
bool wait_for(test done, int64_t limit_us) {
  if (done()) return true;
  pa_time_event* timer = pulse.timer_new(context, pulse.rtclock_now() + limit_us,
                                         wake_on_time, nullptr);
  int64_t deadline = now_us() + limit_us;
  bool ok;
  while (!(ok = done()) && !interrupted && now_us() < deadline) pulse.wait(loop);
  if (timer) pulse.api(loop)->time_free(timer);
  return ok;
}

bool context_ready() { return pulse.context_state(context) == PA_CONTEXT_READY; }

bool context_over() { return !PA_CONTEXT_IS_GOOD(pulse.context_state(context)); }

void note_server(pa_context*, const pa_server_info* info, void*) {
  if (info && info->server_name) on_pipewire = strstr(info->server_name, "PipeWire") != nullptr;
  pulse.signal(loop, 0);
}

// Connects, once for the run unless the connection is lost: ready, no
// server there at all (refused), or one that does not answer (silent).
enum class connection { ready, refused, silent };

connection connect_server(std::string* why, int64_t limit_us = server_limit_ms * 1000) {
  if (context && context_ready()) return connection::ready;
  // A connection still under way (a server that has not answered yet) is
  // waited for, not begun again.
  if (context && context_over()) {
    pulse.disconnect(context);
    pulse.context_unref(context);
    context = nullptr;
  }
  if (!context) {
    context = pulse.context_new(pulse.api(loop), "tarvolin");
    if (!context) return connection::refused;
    pulse.context_callback(context, wake, nullptr);
    if (pulse.connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      *why = server_error("no sound server");
      return connection::refused;
    }
  }
  bool answered = wait_for([] { return context_ready() || context_over(); }, limit_us);
  if (context_ready()) {
    if (pa_operation* o = pulse.server_info(context, note_server, nullptr)) {
      wait_for([&] { return pulse.operation_state(o) != PA_OPERATION_RUNNING; },
               server_limit_ms * 1000);
      pulse.operation_unref(o);
    }
    return connection::ready;
  }
  if (answered) {
    *why = server_error("no sound server");
    return connection::refused;
  }
  *why = "the sound server did not answer within " + std::to_string(server_limit_ms / 1000) + " s";
  return connection::silent;
}

bool stream_over(const stream* s) {
  return s->dead || !s->server || !PA_STREAM_IS_GOOD(pulse.stream_state(s->server));
}

void server_stopped_taking(stream* s) {
  s->dead = true;
  fail("the sound server stopped taking sound for " + std::to_string(server_limit_ms / 1000) +
       " s");
}

int64_t wall_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// How old a timing report is: libpulse stamps it on the wall clock.
int64_t report_age_us(const pa_timing_info* info) {
  return wall_us() - (int64_t(info->timestamp.tv_sec) * 1000000 + info->timestamp.tv_usec);
}

// Where the server reads in the stream now (bytes): its last report, moved
// on by the time since then while it plays. (libpulse's interpolation
// stands still for a while after each report and then jumps.)
int64_t read_now(stream* s, const pa_timing_info* info) {
  int64_t read = info->read_index;
  int64_t age = report_age_us(info);
  // libpulse's own reports come ever more rarely (up to 1.5 s apart); an
  // underrun or a change of rate since the last one would go unseen.
  if (s->report && pulse.operation_state(s->report) != PA_OPERATION_RUNNING) {
    pulse.operation_unref(s->report);
    s->report = nullptr;
  }
  if (age > timing_report_us && !s->report)
    s->report = pulse.update_timing(s->server, nullptr, nullptr);
  return read_index_now(read, age, info->playing, s->asked_rate,
                        static_cast<int64_t>(s->frame_bytes));
}

// When a frame written now will be heard, in microseconds from now.
int64_t latency_us(stream* s) {
  const pa_timing_info* info = pulse.timing_info(s->server);
  int64_t frame_bytes = static_cast<int64_t>(s->frame_bytes);
  if (!info) return heard_after_us(s->written, 0, s->asked_rate, frame_bytes, 0);
  int64_t read = read_now(s, info);
  s->read_seen = read;
  s->read_seen_at = now_us();
  s->read_moving = info->playing;
  s->sink_us = static_cast<int64_t>(info->sink_usec);
  if (s->written_unknown) {
    s->written = read;
    s->written_unknown = false;
  }
  return heard_after_us(s->written, read, s->asked_rate, frame_bytes,
                        static_cast<int64_t>(info->sink_usec));
}

// How long before the end the drain asks the server once more where it
// plays, and the margin kept after the end it then names.
const int64_t last_report_us = 40000;
const int64_t end_margin_us = 2000;

// The wait of a drain on the server's reports.
void finish_drain(stream* s);

// Waits, bounded, until the last sample written has been heard. Before a
// pause the server's timing reports say when: its answer to a drain comes
// later than that (pipewire-pulse's 120 ms after the sink), and the pause
// would be heard that much longer. A stream about to close waits for the
// answer instead: PulseAudio gives it once its sink has the last sample,
// which the sink keeps, and pipewire-pulse only then plays the last
// samples short of its cycle, which it otherwise holds back.
void drain_stream(stream* s, bool closing) {
  // Asked again once played out, the server would name a later end: it
  // never reports the last few samples read.
  if (stream_over(s) || s->heard_out) return;
  latency_us(s);  // after a flush: what was written is what was read
  pa_operation* answer = pulse.drain(s->server, wake_on_done, nullptr);
  if (!closing) {
    // Asked, pipewire-pulse plays the last samples; the answer is awaited
    // only when the stream closes, after the pause has begun.
    finish_drain(s);
    if (s->draining) pulse.operation_unref(s->draining);
    s->draining = answer;
    return;
  }
  if (!answer) return;
  // Bounded by what is queued: the buffer, plus any silence inserted.
  if (!wait_for([&] { return pulse.operation_state(answer) != PA_OPERATION_RUNNING || stream_over(s); },
                latency_us(s) + server_limit_ms * 1000) &&
      !interrupted)
    server_stopped_taking(s);
  pulse.operation_unref(answer);
  if (!interrupted) s->heard_out = true;
}

void finish_drain(stream* s) {
  int64_t deadline = now_us() + latency_us(s) + server_limit_ms * 1000;
  int64_t end_at = 0;
  bool known = false;
  for (;;) {
    pa_operation* asked = pulse.update_timing(s->server, wake_on_done, nullptr);
    if (!asked) return;
    bool answered = wait_for([&] {
      return pulse.operation_state(asked) != PA_OPERATION_RUNNING || stream_over(s);
    }, server_limit_ms * 1000);
    pulse.operation_unref(asked);
    if (interrupted || stream_over(s)) return;
    const pa_timing_info* info = pulse.timing_info(s->server);
    if (!answered || !info || now_us() > deadline) {
      if (!answered || info) server_stopped_taking(s);
      return;
    }
    int64_t age = report_age_us(info);
    heard_end end = last_heard_after(s->written, info->read_index, age, s->asked_rate,
                                     static_cast<int64_t>(s->frame_bytes),
                                     static_cast<int64_t>(info->sink_usec));
    // PipeWire's graph holds what its reports leave out, as at the start.
    int64_t at = now_us() + end.after_us + end_margin_us + start_error_us;
    // A queue read to its end only bounds the end, which came earlier.
    end_at = end.bound && known ? std::min(end_at, at) : at;
    known = true;
    int64_t left = end_at - now_us();
    if (end.bound || left <= last_report_us) {
      if (left > 0) wait_for([] { return false; }, left);
      break;
    }
    wait_for([] { return false; }, left - last_report_us);
    if (interrupted) return;
  }
  if (interrupted) return;
  sound_ends_at = end_at;
  s->heard_out = true;
}

// Lets go of the server's side of the stream.
void drop_server_stream(stream* s) {
  if (!s->server) return;
  if (s->report) pulse.operation_unref(s->report);
  s->report = nullptr;
  pulse.stream_state_callback(s->server, nullptr, nullptr);
  pulse.stream_write_callback(s->server, nullptr, nullptr);
  pulse.stream_disconnect(s->server);
  pulse.stream_unref(s->server);
  s->server = nullptr;
}

bool recover(stream* s, bool more_follows);

// Drops what the server holds of the stream, unheard.
void flush_server(stream* s) {
  s->flush_due = false;
  if (stream_over(s)) return;
  if (pa_operation* o = pulse.flush(s->server, nullptr, nullptr)) pulse.operation_unref(o);
  s->written_unknown = true;
  s->kept_bytes = 0;
}

void close_stream(stream* s, bool let_it_finish) {
  // The server went away before the end was heard: it is written again
  // into a new stream, and heard there.
  if (let_it_finish && stream_over(s) && !s->dead && !s->heard_out && !interrupted) {
    recover(s, false);
  }
  if (let_it_finish) {
    drain_stream(s, true);
    if (s->draining)
      wait_for([&] {
        return pulse.operation_state(s->draining) != PA_OPERATION_RUNNING || stream_over(s);
      }, server_limit_ms * 1000);
  } else {
    flush_server(s);
  }
  if (s->draining) pulse.operation_unref(s->draining);
  drop_server_stream(s);
  delete s;
}

// Opens the server's side of `s`, in its format; false, with the reason.
bool connect_stream(stream* s, const char* device, std::string* why) {
  pa_sample_spec format;
  format.format = PA_SAMPLE_S16NE;
  format.rate = s->rate;
  format.channels = static_cast<uint8_t>(s->channels);
  pa_proplist* properties = stream_properties();
  s->server = pulse.stream_new_with_properties(context, nullptr, &format, nullptr, properties);
  pulse.properties_free(properties);
  if (!s->server) {
    *why = server_error("the sound server refused a stream");
    return false;
  }
  s->over_at = 0;
  pulse.stream_state_callback(s->server, on_stream_state, s);
  pulse.stream_write_callback(s->server, wake_on_write, nullptr);
  uint32_t per_ms = s->rate / 1000 * static_cast<uint32_t>(s->frame_bytes);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = (on_pipewire ? pipewire_buffered_ms : buffered_ms) * per_ms;
  // Starts as soon as a frame is there; an underrun stops it until the
  // next one, so nothing written is ever skipped.
  attr.prebuf = static_cast<uint32_t>(s->frame_bytes);
  attr.minreq = asked_ms * per_ms;
  attr.fragsize = static_cast<uint32_t>(-1);
  // The server's timing reports tell when a frame written now is heard;
  // the rate follows the picture's clock.
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE |
                                              PA_STREAM_VARIABLE_RATE);
  // No device named: the server's default sink, or PULSE_SINK's.
  pa_cvolume levels = server_volume(s->channels);
  if (pulse.stream_connect(s->server, device, &attr, flags, &levels, nullptr) < 0 ||
      !wait_for([&] { return pulse.stream_state(s->server) != PA_STREAM_CREATING; },
                server_limit_ms * 1000) ||
      pulse.stream_state(s->server) != PA_STREAM_READY) {
    *why = interrupted ? "stopped" : pulse.stream_state(s->server) == PA_STREAM_CREATING
               ? "the sound server did not open a stream within " +
                     std::to_string(server_limit_ms / 1000) + " s"
               : server_error("the sound server refused a stream");
    drop_server_stream(s);
    return false;
  }
  // The sink's own latency is known before the first block is placed.
  if (pa_operation* o = pulse.update_timing(s->server, wake_on_done, nullptr)) {
    wait_for([&] { return pulse.operation_state(o) != PA_OPERATION_RUNNING; },
             server_limit_ms * 1000);
    pulse.operation_unref(o);
  }
  return true;
}

// The server's side of `s` on the default sink, or PULSE_SINK's; when that
// names no sink (any more), the server's default one.
bool connect_stream_anywhere(stream* s, std::string* why) {
  return connect_stream(s, nullptr, why) ||
         (pulse.context_errno(context) == PA_ERR_NOENTITY &&
          connect_stream(s, "@DEFAULT_SINK@", why));
}


// Connects within the limit, looking again while the server is away (a
// restart): false, with the reason, when it stayed away or did not answer.
bool connect_retrying(std::string* why) {
  int64_t deadline = now_us() + server_limit_ms * 1000;
  for (;;) {
    connection c = connect_server(why);
    if (c == connection::ready) return true;
    if (c == connection::silent || !context || interrupted || now_us() >= deadline) return false;
    wait_for([] { return false; }, std::min(retry_us, deadline - now_us()));
  }
}

// Opens the server's side of `s` within the limit, looking again while the
// server is away or goes away again as the stream opens.
bool connect_stream_retrying(stream* s, std::string* why) {
  int64_t deadline = now_us() + server_limit_ms * 1000;
  for (;;) {
    if (!connect_retrying(why)) return false;
    if (connect_stream_anywhere(s, why)) return true;
    // Refused by a server that was there: no use looking again.
    if (!context_over() || interrupted || now_us() >= deadline) return false;
    wait_for([] { return false; }, std::min(retry_us, deadline - now_us()));
  }
}

// What of a stream is kept to be written again: a little more than the
// server queues.
const int64_t kept_ms = 500;

stream* open_stream(unsigned rate, unsigned channels, std::string* why) {
  stream* s = new stream;
  s->rate = s->asked_rate = rate;
  s->channels = channels;
  s->frame_bytes = channels * sizeof(int16_t);
  s->kept.resize(static_cast<size_t>(kept_ms * rate / 1000) * s->frame_bytes);
  s->track_plain = true;
  if (connect_stream_retrying(s, why)) return s;
  delete s;
  return nullptr;
}

void keep(stream* s, const uint8_t* data, size_t bytes) {
  size_t size = s->kept.size();
  if (bytes >= size) {
    data += bytes - size;
    bytes = size;
  }
  size_t first = std::min(bytes, size - s->kept_at);
  memcpy(s->kept.data() + s->kept_at, data, first);
  memcpy(s->kept.data(), data + first, bytes - first);
  s->kept_at = (s->kept_at + bytes) % size;
  s->kept_bytes = std::min<int64_t>(s->kept_bytes + static_cast<int64_t>(bytes),
                                    static_cast<int64_t>(size));
}

// A little more is written again than the reports say was lost: better
// heard twice than lost. The server stopped playing when it went, and on
// a busy machine that is seen here some 40 ms later (30 to 43 ms lost under
// ThreadSanitizer with a margin of 10).
const int64_t heard_margin_us = 50000;

// How far the server had played the stream when it went: where it read at
// the last look, moved on while it played up to the moment it ended, less
// what its sink still held then.
int64_t read_when_over(stream* s) {
  int64_t until = s->over_at ? std::min(s->over_at, now_us()) : now_us();
  int64_t read = read_index_now(s->read_seen, std::max<int64_t>(until - s->read_seen_at, 0),
                                s->read_moving, s->asked_rate,
                                static_cast<int64_t>(s->frame_bytes));
  int64_t frames = (s->sink_us + heard_margin_us) * s->asked_rate / 1000000;
  read -= frames * static_cast<int64_t>(s->frame_bytes);
  return std::clamp<int64_t>(read, 0, s->written);
}

// Where on libVLC's clock the server had played this track to when it
// went; the start of what of it was written when it heard none of it.
int64_t pts_heard(stream* s, int64_t read) {
  int64_t from = std::max(read, s->track_from);
  int64_t unheard = s->written - std::clamp<int64_t>(from, 0, s->written);
  return s->written_until_pts - unheard * 1000000 / (int64_t(s->asked_rate) * int64_t(s->frame_bytes));
}

// The bytes kept from `from` to `until` (indices of `written`), as far as
// they are still kept.
std::vector<uint8_t> kept_between(const stream* s, int64_t from, int64_t until) {
  from = std::max(from, s->written - s->kept_bytes);
  std::vector<uint8_t> out;
  if (until <= from) return out;
  int64_t size = static_cast<int64_t>(s->kept.size());
  int64_t at = ((static_cast<int64_t>(s->kept_at) - (s->written - from)) % size + size) % size;
  for (int64_t i = from; i < until; ++i, at = (at + 1) % size) out.push_back(s->kept[at]);
  return out;
}

// Asks the play loop to move the track to what `pts` was, which then
// follows; till libVLC's flush for it, its blocks are not written.
void ask_resume(stream* s, int64_t pts, int64_t at_ms = -1) {
  s->resyncing = true;
  s->resync_until = now_us() + resync_limit_us;
  s->track_plain = false;
  resume_issued = false;
  resume_pts = pts;
  resume_ms = at_ms;
  resume_wanted = true;
}

// Holds libVLC's thread, bounded, until the move asked for is on its way.
void hold_for_resume(stream* s) {
  int64_t left = s->resync_until - now_us();
  if (left > 0) wait_for([] { return resume_issued.load(); }, left);
}


// The server went away under the stream (a restart, a crash): a new one
// within the limit, and the track goes on from the last sample heard.
bool write_bytes(stream* s, const uint8_t* data, size_t bytes);

// The server went away under the stream (a restart, a crash): a new one
// within the limit. What was written but not heard is written again from
// what was kept, as far as it reaches back: the end of the track before,
// whose libVLC input is gone, and, when the track has handed over all it
// has (`more_follows` false: its drain, the close), the rest of it too.
// Otherwise libVLC is asked to play this track again from what was heard,
// or from its start when none of it was written; also after a wait long
// enough for libVLC's clock to run on, since it would drop what follows.
bool recover(stream* s, bool more_follows) {
  int64_t started = now_us();
  if (!more_follows) s->track_from = -1;
  int64_t read = s->heard_out ? s->written : read_when_over(s);
  int64_t from = s->track_from < 0 ? s->written : s->track_from;
  std::vector<uint8_t> before = kept_between(s, read, from);
  bool lost = s->track_from >= 0 && s->written > std::max(read, s->track_from);
  int64_t heard = pts_heard(s, read);
  // Where this track goes on from: its start when none of it was written,
  // or by the bytes heard; by libVLC's clock where they do not tell.
  int64_t heard_ms = -1;
  bool place_known = true;
  if (s->track_from < 0) {
    place_known = s->track_plain;
    heard_ms = 0;
  } else if (s->track_plain && !follow_picture)
    heard_ms = (std::max(read, s->track_from) - s->track_from) * 1000 /
               (int64_t(s->rate) * int64_t(s->frame_bytes));
  drop_server_stream(s);
  std::string why;
  if (!connect_stream_retrying(s, &why)) {
    s->dead = true;
    if (!interrupted) fail(why);
    return false;
  }
  s->written = s->read_seen = s->kept_bytes = 0;
  s->written_unknown = s->heard_out = s->start_measured = s->read_moving = false;
  s->first = true;
  s->first_heard_at = 0;
  s->offset_us = 0;
  s->asked_rate = s->rate;
  s->track_from = -1;
  if (!before.empty() && !write_bytes(s, before.data(), before.size())) return false;
  // (Not known: a move asked before is still under way.)
  if (more_follows && place_known && (lost || now_us() - started > stood_still_us))
    ask_resume(s, heard, heard_ms);
  return true;
}

// Writes `bytes` of `data`, waiting for room; false when the server
// stopped taking sound.
bool write_bytes(stream* s, const uint8_t* data, size_t bytes) {
  while (bytes > 0) {
    size_t room = 0;
    if (!wait_for([&] {
          return stream_over(s) || (room = pulse.writable_size(s->server)) >= s->frame_bytes;
        }, server_limit_ms * 1000)) {
      if (!interrupted) server_stopped_taking(s);
      return false;
    }
    if (stream_over(s)) {
      fail(server_error("the sound server ended the stream"));
      return false;
    }
    size_t n = std::min(bytes, room / s->frame_bytes * s->frame_bytes);
    if (pulse.write(s->server, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      fail(server_error("the sound server took no sound"));
      return false;
    }
    keep(s, data, n);
    s->written += static_cast<int64_t>(n);
    s->heard_out = false;
    data += n;
    bytes -= n;
  }
  return true;
}

// Writes `silence` bytes of silence, then `bytes` of `data`. The silence
// is written as samples: pipewire-pulse skips a hole left at a stream's
// start.
bool write_all(stream* s, const uint8_t* data, size_t bytes, int64_t silence) {
  static const uint8_t zeros[8192] = {};
  while (silence > 0) {
    size_t n = static_cast<size_t>(std::min<int64_t>(silence, sizeof zeros));
    n = n / s->frame_bytes * s->frame_bytes;
    if (n == 0) break;
    if (!write_bytes(s, zeros, n)) return false;
    silence -= static_cast<int64_t>(n);
  }
  return write_bytes(s, data, bytes);
}

// Once the stream has played a while, its reports say when its first
// sample was heard; the next new stream's first one is placed by that.
void measure_start(stream* s) {
  if (s->start_measured || s->first_heard_at == 0 ||
      s->written < start_measured_after_us * s->rate / 1000000 * int64_t(s->frame_bytes))
    return;
  const pa_timing_info* info = pulse.timing_info(s->server);
  if (!info || !info->playing || info->read_index <= 0) return;
  s->start_measured = true;
  int64_t reported_at = now_us() - report_age_us(info);
  int64_t first_at = reported_at + static_cast<int64_t>(info->sink_usec) -
                     info->read_index * 1000000 / (int64_t(s->asked_rate) * int64_t(s->frame_bytes));
  start_error_us = std::clamp<int64_t>(start_error_us + first_at - s->first_heard_at, 0,
                                       most_start_error_us);
}

// Brings the rate back toward the nominal one, or away from it, so that a
// track with a picture stays on libVLC's clock.
void correct_rate(stream* s, int64_t late_us) {
  int64_t now = now_us();
  if (now - s->rate_checked_at < rate_check_us) return;
  s->rate_checked_at = now;
  unsigned wanted = follow_picture ? corrected_rate(s->rate, late_us) : s->rate;
  if (wanted == s->asked_rate) return;
  s->asked_rate = wanted;
  if (pa_operation* o = pulse.update_rate(s->server, wanted, nullptr, nullptr))
    pulse.operation_unref(o);
}

}  // namespace

bool audio_output_usable() {
  if (!load_pulse()) return false;
  loop = pulse.loop_new();
  if (!loop || pulse.loop_start(loop) < 0) return false;
  std::string why;
  pulse.lock(loop);
  // A server that is there answers in a few milliseconds. One that does
  // not is waited for by the first track, within its limit, while the
  // playlist is read.
  connection c = connect_server(&why, first_answer_us);
  pulse.unlock(loop);
  // A server that is there but does not answer is still the user's: the
  // tracks say so one by one rather than going to another output.
  server_silent = c == connection::silent;
  if (c != connection::refused) return true;
  audio_output_close(false);
  return false;
}

bool audio_output_server_silent() { return server_silent; }

void audio_output_set_drain_waits(bool waits) { drain_waits = waits; }

void audio_output_new_track(const std::string& name) {
  resume_wanted = false;
  {
    std::lock_guard<std::mutex> guard(failure_lock);
    track_name = name;
  }
  interrupted = false;
  follow_picture = false;
  track_started_at = now_us();
  sound_ends_at = 0;
  std::lock_guard<std::mutex> guard(failure_lock);
  failure.clear();
}

void audio_output_follow_picture() { follow_picture = true; }

bool audio_output_failed(std::string* why) {
  std::lock_guard<std::mutex> guard(failure_lock);
  if (failure.empty()) return false;
  *why = failure;
  return true;
}

void audio_output_interrupt() {
  interrupted = true;
  hold_until = 0;
  sound_ends_at = now_us();
  std::lock_guard<std::mutex> guard(loop_life);
  if (!loop) return;
  pulse.lock(loop);
  if (current && !stream_over(current)) {
    flush_server(current);
    current->track_plain = false;
  }
  pulse.signal(loop, 0);
  pulse.unlock(loop);
}

void audio_output_close(bool let_sound_finish) {
  if (!loop) return;
  pulse.lock(loop);
  if (current) close_stream(current, let_sound_finish && !interrupted);
  current = nullptr;
  if (context) {
    pulse.disconnect(context);
    pulse.context_unref(context);
    context = nullptr;
  }
  pulse.unlock(loop);
  std::lock_guard<std::mutex> guard(loop_life);
  pulse.loop_stop(loop);
  pulse.loop_free(loop);
  loop = nullptr;
}

unsigned long audio_output_blocks() { return blocks; }

int audio_output_setup(void** data, char* format, unsigned* rate, unsigned* channels) {
  // 16-bit samples in mono or stereo, whose channel order PulseAudio and
  // libVLC agree on; libVLC converts and downmixes the rest.
  memcpy(format, "S16N", 4);
  if (*channels > 2) *channels = 2;
  if (*channels == 0) *channels = 1;
  if (*rate == 0 || *rate > PA_RATE_MAX) *rate = 48000;
  std::string why;
  pulse.lock(loop);
  stream* s = current;
  stream* current_kept = s;
  current = nullptr;
  if (s) {
    // This track starts: none of it written, nothing asked of libVLC.
    s->track_from = -1;
    s->track_plain = true;
    s->first = true;
    s->drained = false;
    s->resyncing = false;
    s->offset_us = 0;
    s->drain_spent = s->flush_due = false;
  }
  // The server went away after the track before was handed over: the
  // stream goes on in a new one, with what of it was not heard.
  if (s && stream_over(s) && (s->dead || interrupted || !recover(s, true))) {
    close_stream(s, true);
    s = nullptr;
  }
  if (s) {
    // A stream that runs on keeps its format, and libVLC converts this
    // track to it: a new stream would leave a gap, and the server would
    // resample twice.
    *rate = s->rate;
    *channels = s->channels;
  }
  if (!s) s = open_stream(*rate, *channels, &why);
  if (s && s == current_kept && !on_pipewire) {
    // The stream runs on into this track: it is called by its name now.
    // (Not on PipeWire: there the change of name is heard as dropouts,
    // 0.4 s of the track's sound lost in 50 ms holes.)
    pa_proplist* properties = stream_properties();
    if (pa_operation* o = pulse.update_properties(s->server, PA_UPDATE_REPLACE, properties,
                                                  nullptr, nullptr))
      pulse.operation_unref(o);
    pulse.properties_free(properties);
  }
  current = s;
  pulse.unlock(loop);
  if (!s) {
    fail(why);
    return -1;
  }
  *data = s;
  return 0;
}

void audio_output_cleanup(void* data) {
  stream* s = static_cast<stream*>(data);
  pulse.lock(loop);
  // The input ended after a move without a drain: what is queued is the
  // track's end.
  s->flush_due = false;
  // Kept open when the next track follows at once, so that its first
  // samples follow the last ones of this one.
  // One whose server went away is kept too: the next track's start writes
  // what of this one was not heard into a new stream.
  if (drain_waits || interrupted || s->dead) {
    close_stream(s, !interrupted);
    if (current == s) current = nullptr;
  }
  pulse.unlock(loop);
}

void audio_output_play(void* data, const void* samples, unsigned count, int64_t pts) {
  stream* s = static_cast<stream*>(data);
  ++blocks;
  handed_until_us = pts + int64_t(count) * 1000000 / s->rate;
  pulse.lock(loop);
  if (s->resyncing && now_us() < s->resync_until) {
    hold_for_resume(s);
    pulse.unlock(loop);
    return;
  }
  s->resyncing = false;
  if (s->flush_due) flush_server(s);
  // Room for the block first: the lateness is then measured at the moment
  // of writing.
  size_t bytes = count * s->frame_bytes;
  size_t wanted = std::min<size_t>(bytes, buffered_ms * s->rate / 1000 * s->frame_bytes);
  int64_t asked_at = now_us();
  bool room = wait_for([&] {
    return stream_over(s) || pulse.writable_size(s->server) >= wanted;
  }, server_limit_ms * 1000);
  // (A new stream's first block sets libVLC's pace: it is never late.)
  bool stood_still = now_us() - asked_at > stood_still_us && s->written > 0 && !s->first;
  // What the server had not played is lost with it: the track goes on
  // from what was heard, this block with it, or at once when none was lost.
  bool writable = room && !interrupted &&
                  (!stream_over(s) || (!s->dead && recover(s, true) && !s->resyncing));
  if (!room) {
    if (!interrupted) server_stopped_taking(s);
  } else if (writable) {

    int64_t heard_at = now_us() + latency_us(s) + (s->written == 0 ? start_error_us : 0);
    int64_t late = heard_at - (pts + s->offset_us);
    // After a pause the first sample waits for the moment the pause ends.
    int64_t hold_us = 0;
    if (s->first && s->written == 0 && !follow_picture) {
      // Once a track: a stream opened again after the server came back
      // would count the time it was away.
      if (int64_t started = track_started_at.exchange(0)) startup_us = heard_at - started;
      // Never more than the queue holds: libVLC's clock runs on while
      // this waits, and it would drop what follows.
      hold_us = std::clamp<int64_t>(hold_until.exchange(0) - heard_at, 0,
                                    int64_t(buffered_ms) * 1000);
      s->first_heard_at = heard_at + hold_us;
    }
    // Without a picture, a hole is where a block's time leaves one after
    // the last block's end: PipeWire's reports move in steps of up to 50 ms,
    // and the clock would find holes of its own.
    // A jump of more than a second is libVLC's clock starting again (after
    // a stop of the process it buffers anew), not a hole: the pace moves.
    int64_t off = late;
    bool jumped = false;
    if (!follow_picture && !s->first && s->written_until_pts != 0) {
      off = s->written_until_pts - pts;
      jumped = off < -most_hole_us || off > most_hole_us;
    } else if (!follow_picture && !s->first) {
      off = 0;
    }
    block_plan plan = plan_block(jumped ? late : off + hold_us, count, s->asked_rate,
                                 follow_picture, s->first || jumped);
    plan.silence_frames += frames_in(hold_us, s->asked_rate);
    s->first = false;
    s->offset_us += plan.rebase_us;
    int64_t skip = std::min<int64_t>(plan.skip_frames, count);
    // Where this track's first sample goes, after the silence before it.
    if (s->track_from < 0)
      s->track_from = s->written + plan.silence_frames * static_cast<int64_t>(s->frame_bytes);
    // A hole kept as silence, or samples skipped, part bytes from time.
    else if (plan.silence_frames > 0 || skip > 0)
      s->track_plain = false;
    write_all(s, static_cast<const uint8_t*>(samples) + skip * s->frame_bytes,
              (count - skip) * s->frame_bytes, plan.silence_frames * static_cast<int64_t>(s->frame_bytes));
    s->written_until_pts = pts + int64_t(count) * 1000000 / s->rate;
    // What was queued is still to be heard: the track goes on after it.
    if (stood_still && !stream_over(s)) ask_resume(s, s->written_until_pts);
    measure_start(s);
    correct_rate(s, late - plan.rebase_us + plan.silence_frames * 1000000 / s->asked_rate -
                        skip * 1000000 / s->asked_rate);
  }
  pulse.unlock(loop);
}

void audio_output_flush(void* data, int64_t) {
  stream* s = static_cast<stream*>(data);
  pulse.lock(loop);
  // libVLC flushes at every track's end too, after the drain: what is
  // still queued then is the end of the track and is to be heard. So is
  // what was queued before a move asked for here.
  if (s->resyncing) {
    s->resyncing = false;
  } else if (!s->drained && s->drain_spent) {
    s->flush_due = true;
  } else if (!s->drained) {
    flush_server(s);
  }
  s->track_plain = false;
  s->first = true;
  pulse.unlock(loop);
}

namespace {

// libVLC starts the next track's clock with its first block and hands the
// blocks about 170 ms ahead of their time; it drops those it finds late.
// Behind all of this track's queue (220 ms) some were (50 ms holes on
// PipeWire). This much is left queued instead: more than the next track
// takes to start (20 ms, 100 ms when libVLC converts its format).
const int64_t follow_us = 150000;
// How often a drain begins again in a new stream: a server that keeps
// going away fails the track in the end.
const int most_drain_tries = 10;

// Waits, bounded, until no more than `left_us` of sound is queued ahead.
void wait_until_queue_is(stream* s, int64_t left_us) {
  int64_t deadline = now_us() + server_limit_ms * 1000;
  while (!stream_over(s) && !interrupted && now_us() < deadline) {
    int64_t over = latency_us(s) - left_us;
    if (over <= 0) return;
    wait_for([] { return false; }, std::min(over, deadline - now_us()));
  }
}

}  // namespace

void audio_output_drain(void* data) {
  stream* s = static_cast<stream*>(data);
  pulse.lock(loop);
  s->drained = s->drain_spent = true;
  s->flush_due = false;
  // A short track may not have reached the point where playing starts.
  if (!stream_over(s))
    if (pa_operation* o = pulse.trigger(s->server, nullptr, nullptr)) pulse.operation_unref(o);
  // With a pause after the track its last sample is heard before the
  // pause begins; otherwise the next track's first samples follow it.
  // A server that goes away before the end is heard: the end is written
  // again into a new stream, and awaited there.
  for (int tries = 0; !s->resyncing && tries < most_drain_tries; ++tries) {
    if (drain_waits)
      drain_stream(s, false);
    else
      wait_until_queue_is(s, follow_us);
    if (!stream_over(s) || s->dead || interrupted || !recover(s, false)) break;
  }
  // The track goes back to what was heard, and comes here again at its end.
  if (s->resyncing) {
    hold_for_resume(s);
    s->drained = false;
  }
  pulse.unlock(loop);
}

namespace {

// libVLC's pause corks the stream: the server holds what is queued, to be
// heard on resume.
void cork(void* data, bool pause) {
  stream* s = static_cast<stream*>(data);
  pulse.lock(loop);
  if (!stream_over(s))
    if (pa_operation* o = pulse.cork(s->server, pause ? 1 : 0, nullptr, nullptr))
      pulse.operation_unref(o);
  // libVLC's times after a pause are later by its length: no hole.
  s->written_until_pts = 0;
  pulse.unlock(loop);
  held = pause;
}

}  // namespace

void audio_output_pause(void* data, int64_t) { cork(data, true); }

void audio_output_resume(void* data, int64_t) { cork(data, false); }

bool audio_output_held() { return held; }

int64_t audio_output_handed_ahead_us() { return handed_until_us - now_us(); }

int64_t audio_output_now_us() { return now_us(); }

bool audio_output_take_resume(int64_t* pts, int64_t* at_ms) {
  if (!resume_wanted.exchange(false)) return false;
  *pts = resume_pts;
  *at_ms = resume_ms;
  return true;
}

void audio_output_resume_issued() {
  resume_issued = true;
  std::lock_guard<std::mutex> guard(loop_life);
  if (!loop) return;
  pulse.lock(loop);
  pulse.signal(loop, 0);
  pulse.unlock(loop);
}

int64_t audio_output_sound_ends_at() { return sound_ends_at; }

int64_t audio_output_startup_us() { return startup_us; }

void audio_output_hold_first_until(int64_t at_us) { hold_until = at_us; }

void audio_output_volume(void* data, float level, bool mute) {
  stream* s = static_cast<stream*>(data);
  pulse.lock(loop);
  volume = level;
  muted = mute;
  if (!stream_over(s)) {
    pa_cvolume levels = server_volume(s->channels);
    if (pa_operation* o = pulse.set_volume(context, pulse.stream_index(s->server), &levels,
                                           nullptr, nullptr))
      pulse.operation_unref(o);
  }
  pulse.unlock(loop);
}

#include "resume.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "location.h"
#include "private_file.h"
#include "track.h"

namespace {

typedef std::chrono::steady_clock clock_type;

const char version_line[] = "tarvolin resume 1";
// A crash or a power cut loses no more than this of what was heard.
const auto write_every = std::chrono::seconds(10);
// The run goes on from a little before the last sample heard.
const int64_t margin_ms = 2000;
// A kept place is a few lines; anything longer is not one of ours.
const size_t most_bytes = 65536;

// This run's keeping; the walk's thread alone uses it.
struct keeper {
  std::string key, file;
  resume_place told;
  bool playing = false;      // something was told since the start
  int64_t written_ms = -1;   // the time of the place last written
  clock_type::time_point written_at;
  bool warned = false;       // a failure to write is said once
} kept;

std::string state_folder() {
  std::string state = user_folder("XDG_STATE_HOME", ".local/state");
  return state.empty() ? "" : state + "/tarvolin";
}

// FNV-1a: a short, stable file name for a key of any length.
std::string key_name(const std::string& key) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  snprintf(name, sizeof name, "%016llx.resume", static_cast<unsigned long long>(hash));
  return name;
}

// Writes the place told into the list's file, whole or not at all.
void write_place() {
  if (kept.file.empty() || !kept.playing) return;
  resume_place place = kept.told;
  place.ms = std::max<int64_t>(place.ms - margin_ms, 0);
  std::string text = resume_text(kept.key, place);
  if (text.empty()) return;
  std::string folder = kept.file.substr(0, kept.file.rfind('/'));
  std::string why;
  bool written = write_private_file(kept.file, text, &why);
  kept.written_ms = kept.told.ms;
  kept.written_at = clock_type::now();
  if (!written && !kept.warned) {
    say_error("--resume: cannot keep the place in %s: %s\n", clean_text(folder.c_str()).c_str(),
              why.c_str());
    kept.warned = true;
  }
}

}  // namespace

std::string resume_key(const std::string& path) {
  if (path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0) return path;
  // Standard input under another name is no list to come back to.
  if (path == "-" || path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) return "";
  struct stat about;
  if (stat(path.c_str(), &about) != 0 || !(S_ISREG(about.st_mode) || S_ISDIR(about.st_mode)))
    return "";
  char* absolute = realpath(path.c_str(), nullptr);
  if (!absolute) return "";
  std::string key = absolute;
  free(absolute);
  return key;
}

std::string resume_file(const std::string& key) {
  std::string folder = state_folder();
  return folder.empty() || key.empty() ? "" : folder + "/" + key_name(key);
}

std::string resume_text(const std::string& key, const resume_place& place) {
  // A line end inside would make another line of the file.
  if (key.find_first_of("\r\n") != std::string::npos ||
      place.location.find_first_of("\r\n") != std::string::npos || place.number < 1)
    return "";
  // A URL's password is not kept in the clear: the place is found again
  // by what is left.
  return std::string(version_line) + "\nlist " + without_password(key) + "\ntrack " +
         std::to_string(place.number) + "\nlocation " + without_password(place.location) +
         "\ntime " +
         std::to_string(std::max<int64_t>(place.ms, 0)) + "\n";
}

bool resume_parse(const std::string& text, const std::string& key, resume_place* place,
                  std::string* why) {
  const char* fields[] = {"list ", "track ", "location ", "time "};
  std::string values[4];
  size_t at = text.find('\n');
  if (at == std::string::npos || text.compare(0, at, version_line) != 0) {
    *why = text.rfind("tarvolin resume ", 0) == 0 ? "is from another version of tarvolin"
                                                 : "is damaged";
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    size_t end = text.find('\n', ++at);
    size_t length = strlen(fields[i]);
    if (end == std::string::npos || text.compare(at, length, fields[i]) != 0) {
      *why = "is damaged";
      return false;
    }
    values[i] = text.substr(at + length, end - at - length);
    at = end;
  }
  // A zero byte would cut a field short where it is read as text.
  int64_t number = list_count(values[1].c_str()), ms = list_count(values[3].c_str());
  if (at + 1 != text.size() || text.find('\0') != std::string::npos || number < 1 ||
      number > INT32_MAX || ms < 0 || values[2].empty()) {
    *why = "is damaged";
    return false;
  }
  if (values[0] != without_password(key) && values[0] != key) {
    *why = "belongs to another list";
    return false;
  }
  place->number = static_cast<int>(number);
  place->location = values[2];
  place->ms = ms;
  return true;
}

bool resume_read(const std::string& key, resume_place* place) {
  std::string file = resume_file(key);
  if (file.empty()) return false;
  int in = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  std::string why;
  std::string text;
  if (in < 0) {
    // Never stopped before; a state folder in the way is said on writing.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    why = std::string("cannot be read: ") + strerror(errno);
  } else {
    char buffer[4096];
    ssize_t got = 0;
    while (text.size() <= most_bytes && (got = read(in, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(got));
    if (got < 0) why = std::string("cannot be read: ") + strerror(errno);
    close(in);
  }
  if (why.empty() && text.size() > most_bytes) why = "is damaged";
  if (why.empty() && resume_parse(text, key, place, &why)) return true;
  say_error("--resume: %s %s; the list plays from the top\n", clean_text(file.c_str()).c_str(),
            why.c_str());
  return false;
}

void resume_begin(const std::string& key) {
  kept = keeper{};
  kept.key = key;
  kept.file = resume_file(key);
  kept.written_at = clock_type::now();
}

void resume_playing(int number, const std::string& location, int64_t ms) {
  if (kept.file.empty()) return;
  kept.told = {number, location, ms};
  kept.playing = true;
  if (clock_type::now() - kept.written_at >= write_every && ms != kept.written_ms) write_place();
}

void resume_stop() { write_place(); }

void resume_finished() {
  if (!kept.file.empty()) unlink(kept.file.c_str());
  kept.playing = false;
}

#include "track.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "console.h"

const size_t most_locations = 16;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string tidied_text(const char* text, bool squeeze) {
  std::string out;
  bool gap = false;
  for (const char* p = text; *p; ++p) {
    // What is shown is cut long before: a field of hundreds of megabytes
    // is not copied whole.
    if (out.size() > most_shown_bytes) break;
    if (is_space(*p)) {
      gap = true;
      if (!squeeze && !out.empty()) out += *p;
      continue;
    }
    if (gap && squeeze && !out.empty()) out += ' ';
    gap = false;
    out += *p;
  }
  while (!out.empty() && is_space(out.back())) out.pop_back();
  return out;
}

std::string display_text(const track_fields& track) {
  if (!track.title) return tidied_text(track.location, false);
  std::string text = tidied_text(track.title, true);
  if (track.creator) text += " - " + tidied_text(track.creator, true);
  if (track.album) text += " - " + tidied_text(track.album, true);
  return text;
}

int64_t limit_clock_step(int64_t elapsed_ms, int64_t waited_ms) {
  if (elapsed_ms < 0) return 0;
  // A wait that a command ended early is no stop, however long it was.
  return elapsed_ms > 1000 ? std::min(elapsed_ms, waited_ms) : elapsed_ms;
}

int64_t reopen_wait_ms(int64_t lost_for_ms, int64_t last_wait_ms) {
  if (lost_for_ms < 30000) return 2000;
  return std::min<int64_t>(std::max<int64_t>(last_wait_ms * 2, 4000), 30000);
}

void minutes_seconds(int64_t milliseconds, int64_t* minutes, int* seconds) {
  *minutes = milliseconds / 60000;
  *seconds = static_cast<int>(milliseconds % 60000 / 1000);
}

int64_t list_count(const char* text) {
  if (!text) return -1;
  std::string digits = tidied_text(text, false);
  if (digits.empty()) return -1;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || value > (INT64_MAX - (c - '0')) / 10) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

int64_t length_course(int64_t course, int64_t length) {
  const int64_t wobble_ms = 1500;
  // The test of `course` comes first: INT64_MIN, for no length yet, would overflow the
  // subtraction.
  if (course <= 0 || std::abs(length - course) >= wobble_ms) return length;
  return course;
}

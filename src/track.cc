#include "track.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string tidied_text(const char* text, bool squeeze) {
  std::string out;
  bool gap = false;
  for (const char* p = text; *p; ++p) {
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
  return elapsed_ms > 1000 ? waited_ms : elapsed_ms;
}

void minutes_seconds(int64_t milliseconds, int* minutes, int* seconds) {
  *minutes = static_cast<int32_t>(milliseconds) / 60000;
  *seconds = static_cast<int>(milliseconds % 60000 / 1000);
}

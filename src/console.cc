#include "console.h"

#include <sys/ioctl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "location.h"

// A name, a title or a reason is never longer on a line: one field of a
// list can be hundreds of megabytes.
const size_t most_shown_bytes = 4096;

namespace {

// The console's state. Any thread prints: all of it under `lock`.
struct console_state {
  std::mutex lock;
  FILE* out_stream = nullptr;  // null means stdout; stdout is not a constant
  FILE* err_stream = nullptr;
  bool line_open = false;  // standard output stands in the middle of a line
  bool line_ended = true;  // the last byte written to it was a line end
};

console_state console;

FILE* out() { return console.out_stream ? console.out_stream : stdout; }
FILE* err() { return console.err_stream ? console.err_stream : stderr; }

void write_out(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return;
  std::string text(static_cast<size_t>(length), '\0');
  vsnprintf(&text[0], text.size() + 1, format, args);
  fwrite(text.data(), 1, text.size(), out());
  fflush(out());
  console.line_open = text.back() != '\n' && text.back() != '\r';
  console.line_ended = text.back() == '\n';
}

// Ends the line on standard output; the caller holds the lock.
void end_line() {
  fputc('\n', out());
  fflush(out());
  console.line_open = false;
  console.line_ended = true;
}

// True when both streams end up in one place (the same terminal, or the
// same pipe or file, as with `2>&1`), where a diagnostic would otherwise
// land inside a line left open on standard output.
bool one_destination() {
  struct stat o, e;
  if (fstat(fileno(out()), &o) != 0 || fstat(fileno(err()), &e) != 0) return false;
  if (isatty(fileno(out())) && isatty(fileno(err()))) return o.st_rdev == e.st_rdev;
  return o.st_dev == e.st_dev && o.st_ino == e.st_ino;
}

// The valid UTF-8 sequence at `p`: its length, 0 when it is not one, and
// its code point in `code`.
size_t utf8_decode(const unsigned char* p, char32_t* code) {
  unsigned char c = p[0];
  *code = c;
  if (c < 0x80) return 1;
  size_t n;
  char32_t least;
  if (c >= 0xC2 && c <= 0xDF) { n = 2; *code = c & 0x1F; least = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; *code = c & 0x0F; least = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; *code = c & 0x07; least = 0x10000; }
  else return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating zero
    *code = (*code << 6) | (p[i] & 0x3F);
  }
  if (*code < least || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return n;
}

struct code_range {
  char32_t first, last;
};

// What a terminal, a window title or a desktop panel must never be handed
// from a list: the C0 and C1 controls, every format control of Unicode
// (category Cf: the bidirectional marks, embeddings, overrides and
// isolates, the invisible joiners and spaces, the byte order mark, the
// tags), which make a shown name read other than it is, and the line and
// paragraph separators, which break its line.
const code_range hidden_codes[] = {
    {0x00, 0x1F},       {0x7F, 0x9F},       {0xAD, 0xAD},       {0x600, 0x605},
    {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
    {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool hidden(char32_t code) {
  for (const code_range& range : hidden_codes)
    if (code >= range.first && code <= range.last) return true;
  return false;
}

}  // namespace

void console_set_streams(FILE* o, FILE* e) {
  std::lock_guard<std::mutex> guard(console.lock);
  if (o) console.out_stream = o;
  if (e) console.err_stream = e;
  console.line_open = false;
  console.line_ended = true;
}

void say(const char* format, ...) {
  std::lock_guard<std::mutex> guard(console.lock);
  va_list args;
  va_start(args, format);
  write_out(format, args);
  va_end(args);
}

void say_on_new_line(const char* format, ...) {
  std::lock_guard<std::mutex> guard(console.lock);
  if (console.line_open) end_line();
  va_list args;
  va_start(args, format);
  write_out(format, args);
  va_end(args);
}

void say_line_end() {
  std::lock_guard<std::mutex> guard(console.lock);
  if (!console.line_ended) end_line();
}

void say_error(const char* format, ...) {
  std::lock_guard<std::mutex> guard(console.lock);
  if (console.line_open && one_destination()) end_line();
  va_list args;
  va_start(args, format);
  vfprintf(err(), format, args);
  va_end(args);
  fflush(err());
}

std::string clean_text(const char* text) {
  std::string clean;
  if (!text) return clean;
  // Only what can be shown is worked on: an element's name of 200 MB is
  // not copied whole. Twice the room leaves a password inside to be hidden.
  size_t window = strnlen(text, 2 * most_shown_bytes);
  bool more = text[window] != '\0';
  std::string shown = without_password(std::string(text, window));
  // A URL cut off inside its authority may hold a password past the cut.
  size_t scheme = more ? shown.rfind("://") : std::string::npos;
  if (scheme != std::string::npos &&
      shown.find_first_of("/?#@ \t\r\n", scheme + 3) == std::string::npos) {
    size_t colon = shown.find(':', scheme + 3);
    if (colon != std::string::npos) shown = shown.substr(0, colon + 1) + "***";
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(shown.c_str());
  while (*p) {
    char32_t code;
    size_t n = utf8_decode(p, &code);
    size_t width = n ? n : 1;
    if (clean.size() + width > most_shown_bytes) {
      clean += "\u2026";
      break;
    }
    if (n == 0 || hidden(code))
      clean += '?';
    else
      clean.append(reinterpret_cast<const char*>(p), n);
    p += width;
  }
  if (more) clean += "\u2026";
  return clean;
}

std::string fitted_to_width(size_t base, const std::string& extra) {
  struct winsize size;
  if (ioctl(fileno(out()), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return extra;
  // One column is left free: the cursor stays on the line.
  size_t columns = size.ws_col;
  size_t room = columns - 1 > base ? columns - 1 - base : 0;
  return extra.size() > room ? extra.substr(0, room) : extra;
}

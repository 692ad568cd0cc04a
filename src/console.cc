#include "console.h"

#include <sys/ioctl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <mutex>

namespace {

// Any thread prints: everything below under console_lock.
std::mutex console_lock;
FILE* out_stream = nullptr;  // null means stdout; stdout is not a constant
FILE* err_stream = nullptr;
bool line_open = false;      // standard output stands in the middle of a line
bool line_ended = true;      // the last byte written to it was a line end

FILE* out() { return out_stream ? out_stream : stdout; }
FILE* err() { return err_stream ? err_stream : stderr; }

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
  line_open = text.back() != '\n' && text.back() != '\r';
  line_ended = text.back() == '\n';
}

// Ends the line on standard output; the caller holds the lock.
void end_line() {
  fputc('\n', out());
  fflush(out());
  line_open = false;
  line_ended = true;
}

// True when both streams show on the same terminal, where a diagnostic
// would otherwise land inside a line left open on standard output.
bool one_terminal() {
  struct stat o, e;
  return isatty(fileno(out())) && isatty(fileno(err())) &&
         fstat(fileno(out()), &o) == 0 && fstat(fileno(err()), &e) == 0 &&
         o.st_rdev == e.st_rdev;
}

// Length of the valid UTF-8 sequence at `p`, or 0 when it is not one.
size_t utf8_length(const unsigned char* p) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t n;
  unsigned int code;
  unsigned int least;
  if (c >= 0xC2 && c <= 0xDF) { n = 2; code = c & 0x1F; least = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; code = c & 0x0F; least = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; code = c & 0x07; least = 0x10000; }
  else return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating zero
    code = (code << 6) | (p[i] & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return n;
}

// Characters that would make a shown name read other than it is, or break
// its line: the bidirectional controls and the line and paragraph
// separators, all three bytes long in UTF-8.
bool hides_text(const unsigned char* p, size_t n) {
  if (n != 3 || p[0] != 0xE2) return false;
  unsigned int code = ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);  // below U+2000
  return code == 0x0E || code == 0x0F ||                  // U+200E, U+200F
         code == 0x28 || code == 0x29 ||                  // U+2028, U+2029
         (code >= 0x2A && code <= 0x2E) ||                // U+202A..U+202E
         (code >= 0x66 && code <= 0x69);                  // U+2066..U+2069
}

}  // namespace

void console_set_streams(FILE* o, FILE* e) {
  std::lock_guard<std::mutex> guard(console_lock);
  if (o) out_stream = o;
  if (e) err_stream = e;
  line_open = false;
  line_ended = true;
}

void say(const char* format, ...) {
  std::lock_guard<std::mutex> guard(console_lock);
  va_list args;
  va_start(args, format);
  write_out(format, args);
  va_end(args);
}

void say_on_new_line(const char* format, ...) {
  std::lock_guard<std::mutex> guard(console_lock);
  if (line_open) end_line();
  va_list args;
  va_start(args, format);
  write_out(format, args);
  va_end(args);
}

void say_line_end() {
  std::lock_guard<std::mutex> guard(console_lock);
  if (!line_ended) end_line();
}

void say_error(const char* format, ...) {
  std::lock_guard<std::mutex> guard(console_lock);
  if (line_open && one_terminal()) end_line();
  va_list args;
  va_start(args, format);
  vfprintf(err(), format, args);
  va_end(args);
  fflush(err());
}

std::string clean_text(const char* text) {
  std::string clean;
  if (!text) return clean;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    size_t n = utf8_length(p);
    // C1 controls are U+0080..U+009F, encoded as C2 80..C2 9F.
    bool control = n == 1 ? (*p < 0x20 || *p == 0x7F)
                          : (n == 2 && p[0] == 0xC2 && p[1] < 0xA0) ||
                                hides_text(p, n);
    if (n == 0 || control) {
      clean += '?';
      p += n ? n : 1;
    } else {
      clean.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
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

/*
 * Turns raw terminal bytes into player events. Two tables hold the bindings, one for single-byte
 * keys and one for arrow sequences, and decode_key looks the input up in them one key per call. It
 * keeps no state of its own: the caller holds the buffer, drops the bytes counted in *used, and
 * calls again with more when a sequence is cut short.
 */
#include "keys.h"

#include <cstring>

// Written apart from the tables below, so a changed binding has to be changed here too. Ctrl-C and
// Ctrl-Z have no entry in those tables.
const char key_help[] =
    "Keys:\n"
    "  space, p     pause and resume\n"
    "  n, Enter, >  the next track at once\n"
    "  b, <         the track before\n"
    "  right, left  5 s forward, back\n"
    "  up, down     60 s forward, back\n"
    "  9 /, 0 *     volume down, up\n"
    "  m            mute and unmute\n"
    "  s            shuffle on and off\n"
    "  r            repeat: off, the list, the track\n"
    "  h, ?         these keys\n"
    "  q            quit\n"
    "  Ctrl-C       skip the track; twice, quit\n"
    "  Ctrl-Z       stop; fg plays on\n";

namespace {

// Plain keys, as mpv, mpg123 -C and cmus have them.
struct plain_key {
  const char* bytes;  // each of these
  event_kind kind;
  int64_t value;
};

const plain_key plain_keys[] = {
    {.bytes = " p", .kind = event_kind::toggle, .value = 0},
    {.bytes = "n\n\r>", .kind = event_kind::next, .value = 0},
    {.bytes = "b<", .kind = event_kind::previous, .value = 0},
    {.bytes = "9/", .kind = event_kind::volume_by, .value = -5},
    {.bytes = "0*", .kind = event_kind::volume_by, .value = 5},
    {.bytes = "m", .kind = event_kind::mute, .value = 0},
    {.bytes = "s", .kind = event_kind::shuffle, .value = -1},
    {.bytes = "r", .kind = event_kind::loop, .value = -1},
    {.bytes = "q", .kind = event_kind::quit, .value = 0},
    {.bytes = "h?", .kind = event_kind::help, .value = 0},
};

// The arrows, by the last byte of ESC [ X or ESC O X.
struct arrow_key {
  unsigned char last;
  int64_t seek_ms;
};

const arrow_key arrow_keys[] = {
    {.last = 'C', .seek_ms = 5000},    // right
    {.last = 'D', .seek_ms = -5000},   // left
    {.last = 'A', .seek_ms = 60000},   // up
    {.last = 'B', .seek_ms = -60000},  // down
};

const unsigned char escape = 0x1B;

}  // namespace

// *out is written only when the result is event. An empty input is the one case that sets *used to
// 0.
key_result decode_key(const unsigned char* bytes, size_t size, size_t* used, event* out) {
  *used = 1;
  if (size == 0) {
    *used = 0;
    return key_result::incomplete;
  }
  if (bytes[0] != escape) {
    // The test for zero is needed because strchr also finds the terminator, so a zero byte would
    // match the first row.
    for (const plain_key& key : plain_keys)
      if (bytes[0] != 0 && strchr(key.bytes, bytes[0])) {
        *out = {key.kind, key.value};
        return key_result::event;
      }
    return key_result::none;
  }
  if (size < 2) return key_result::incomplete;
  // Only the Esc is used up here, so the byte after it is decoded by the next call.
  if (bytes[1] != '[' && bytes[1] != 'O') return key_result::none;  // Esc, then a key
  // ESC [ parameters... final byte (0x40-0x7E); ESC O X.
  size_t end = 2;
  if (bytes[1] == '[')
    while (end < size && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
  if (end >= size) return key_result::incomplete;
  *used = end + 1;
  // Parameters move end past 2, so ESC [ 1 ; 5 C uses up 6 bytes and yields none rather than a
  // plain right arrow.
  if (end == 2)
    for (const arrow_key& key : arrow_keys)
      if (bytes[2] == key.last) {
        *out = {event_kind::seek_by, key.seek_ms};
        return key_result::event;
      }
  return key_result::none;
}

/*
 * Feeds raw terminal bytes to `decode_key` and checks the verdict, the number of bytes used and
 * the event produced. The decoder takes one key from the front of the buffer, and the count tells
 * the caller where the next one starts.
 */
#include "keys.h"

#include <gtest/gtest.h>

#include <string>

// An arrow key is three bytes, in the CSI form or the SS3 form. An unknown sequence is used up
// whole, 6 bytes for shift-right, so that its tail is not taken for typed keys. Esc before a plain
// key uses only itself, which leaves the `q` to be decoded next.
TEST(DecodeKey, Table) {
  struct row {
    const char* what;
    // A `std::string` rather than a C string, so that the row with a zero byte keeps its length of
    // 1.
    std::string bytes;
    key_result result;
    size_t used;
    // Kind and value count only in rows whose result is `event`; elsewhere they are fillers.
    event_kind kind;
    int64_t value;
  } rows[] = {
      {"space", " ", key_result::event, 1, event_kind::toggle, 0},
      {"p", "p", key_result::event, 1, event_kind::toggle, 0},
      {"n", "nq", key_result::event, 1, event_kind::next, 0},
      {"Enter", "\n", key_result::event, 1, event_kind::next, 0},
      {"Enter as CR", "\r", key_result::event, 1, event_kind::next, 0},
      {">", ">", key_result::event, 1, event_kind::next, 0},
      {"b", "b", key_result::event, 1, event_kind::previous, 0},
      {"<", "<", key_result::event, 1, event_kind::previous, 0},
      {"9", "9", key_result::event, 1, event_kind::volume_by, -5},
      {"/", "/", key_result::event, 1, event_kind::volume_by, -5},
      {"0", "0", key_result::event, 1, event_kind::volume_by, 5},
      {"*", "*", key_result::event, 1, event_kind::volume_by, 5},
      {"m", "m", key_result::event, 1, event_kind::mute, 0},
      {"q", "q", key_result::event, 1, event_kind::quit, 0},
      {"h", "h", key_result::event, 1, event_kind::help, 0},
      {"?", "?", key_result::event, 1, event_kind::help, 0},
      {"s: shuffle the other way", "s", key_result::event, 1, event_kind::shuffle, -1},
      {"r: the next repeat mode", "r", key_result::event, 1, event_kind::loop, -1},
      {"right, CSI", "\x1b[C", key_result::event, 3, event_kind::seek_by, 5000},
      {"left, SS3", "\x1bOD", key_result::event, 3, event_kind::seek_by, -5000},
      {"up", "\x1b[A", key_result::event, 3, event_kind::seek_by, 60000},
      {"down, then more", "\x1b[Bq", key_result::event, 3, event_kind::seek_by, -60000},
      {"Esc alone", "\x1b", key_result::incomplete, 1, event_kind::quit, 0},
      {"Esc [ cut short", "\x1b[", key_result::incomplete, 1, event_kind::quit, 0},
      {"Esc, then a key", "\x1bq", key_result::none, 1, event_kind::quit, 0},
      {"shift-right: not a seek", "\x1b[1;2C", key_result::none, 6, event_kind::quit, 0},
      {"F5", "\x1b[15~", key_result::none, 5, event_kind::quit, 0},
      {"a letter of no key", "x", key_result::none, 1, event_kind::quit, 0},
      {"a zero byte", std::string(1, '\0'), key_result::none, 1, event_kind::quit, 0},
  };
  for (const row& r : rows) {
    // No row expects 99, so a decoder that left the count unset would fail the comparison.
    size_t used = 99;
    event got{event_kind::quit, 0};
    key_result result = decode_key(reinterpret_cast<const unsigned char*>(r.bytes.data()),
                                   r.bytes.size(), &used, &got);
    EXPECT_EQ(result, r.result) << r.what;
    // An incomplete sequence may still become a key once more bytes arrive, so neither the count
    // nor the event is compared for it.
    if (result == key_result::incomplete) continue;
    EXPECT_EQ(used, r.used) << r.what;
    if (result != key_result::event) continue;
    EXPECT_EQ(got.kind, r.kind) << r.what;
    EXPECT_EQ(got.value, r.value) << r.what;
  }
}

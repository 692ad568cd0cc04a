// What an argument holds, known from its first bytes: an XSPF document, an
// M3U or PLS list, a JSPF one, or a media file to play as a list of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class list_kind { xspf, m3u, pls, jspf, media, folder };

// The kind of the bytes `head` (the first ones of a file or a body, any
// number) of something named `name`. An M3U list is known by its
// `#EXTM3U` header, or by its name when it has none; anything that is
// none of these is left to the XML reader, which says what it found.
// Whether a server's Content-Type names sound or video, not a list of it
// (audio/x-mpegurl, audio/x-scpls): a stream that is played from its URL.
bool is_media_type(const char* content_type);

list_kind kind_by_content(const char* head, size_t size, const std::string& name);

// The bytes after a UTF-8 byte order mark, if `text` begins with one.
size_t after_byte_order_mark(const char* text, size_t size);

// One entry of a list written as text (M3U, PLS): its location and what
// the list says of it. No title: `title` empty and `has_title` false.
struct text_entry {
  std::string location;
  std::string title, creator;
  bool has_title = false, has_creator = false;
  int64_t length_ms = -1;
};

// Where no entry is: past either end of a list.
const size_t no_entry = static_cast<size_t>(-1);

// The lines of a text list: one ends at "\n", "\r\n" or "\r".
size_t line_end(const std::string& text, size_t at);
size_t next_line(const std::string& text, size_t at);
size_t line_before(const std::string& text, size_t at);  // no_entry at the start

// The line at `at` without the white space around it, or the byte order
// mark before the first; of a line longer than a location may be, its
// start alone.
std::string trimmed_line(const std::string& text, size_t at);

// A length in seconds as M3U and PLS write it ("215", "3.5", "-1"), in
// ms; -1 when it is unknown or none.
int64_t seconds_as_ms(const std::string& text);

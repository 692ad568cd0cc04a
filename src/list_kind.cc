#include "list_kind.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "location.h"

namespace {

// The first bytes of the media formats libVLC plays, where they stand.
struct media_magic {
  const char* bytes;
  size_t size;
  size_t at;
};

const media_magic media_magics[] = {
    {"RIFF", 4, 0},                              // WAV, AVI
    {"ID3", 3, 0},                               // MP3 with a tag
    {"OggS", 4, 0},      {"fLaC", 4, 0},         // Ogg, FLAC
    {"ftyp", 4, 4},                              // MP4, M4A, MOV
    {"\x1A\x45\xDF\xA3", 4, 0},                  // Matroska, WebM
    {"FORM", 4, 0},                              // AIFF
    {"MAC ", 4, 0},      {"wvpk", 4, 0},         // Monkey's Audio, WavPack
    {"MPCK", 4, 0},      {"MP+", 3, 0},          // Musepack
    {"\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8, 0},  // ASF, WMA
    {"#!AMR", 5, 0},     {".snd", 4, 0},         // AMR, Sun audio
    {"FLV", 3, 0},       {"\x00\x00\x01\xBA", 4, 0},  // Flash video, MPEG-PS
};

bool begins_with(const char* text, size_t size, const media_magic& magic) {
  return size >= magic.at + magic.size && memcmp(text + magic.at, magic.bytes, magic.size) == 0;
}

// An MPEG audio frame header (an MP3 without a tag) or an ADTS one (AAC):
// the sync bits, and no field of a reserved value, which also keeps out
// the byte order mark of a UTF-16 document (FF FE 3C 00).
bool is_mpeg_frame(const unsigned char* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  if ((h[1] & 0xF6) == 0xF0) return true;  // ADTS: layer 0
  int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
  int bitrate = h[2] >> 4, rate = (h[2] >> 2) & 3;
  return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

bool is_media(const char* head, size_t size) {
  for (const media_magic& magic : media_magics)
    if (begins_with(head, size, magic)) return true;
  return size >= 3 && is_mpeg_frame(reinterpret_cast<const unsigned char*>(head));
}

bool named_m3u(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
  const char* extension = name.c_str() + dot;
  return strcasecmp(extension, ".m3u") == 0 || strcasecmp(extension, ".m3u8") == 0;
}

}  // namespace

bool is_media_type(const char* content_type) {
  if (!content_type) return false;
  std::string type = content_type;
  type = type.substr(0, type.find(';'));
  for (char& c : type) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  static const char* const lists[] = {"mpegurl", "scpls", "xspf", "playlist"};
  for (const char* list : lists)
    if (type.find(list) != std::string::npos) return false;
  return type.rfind("audio/", 0) == 0 || type.rfind("video/", 0) == 0 ||
         type == "application/ogg";
}

size_t after_byte_order_mark(const char* text, size_t size) {
  return size >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

list_kind kind_by_content(const char* head, size_t size, const std::string& name) {
  if (is_media(head, size)) return list_kind::media;
  size_t at = after_byte_order_mark(head, size);
  if (size - at >= 7 && memcmp(head + at, "#EXTM3U", 7) == 0) return list_kind::m3u;
  while (at < size && strchr(" \t\r\n", head[at]) && head[at]) ++at;
  if (size - at >= 10 && strncasecmp(head + at, "[playlist]", 10) == 0) return list_kind::pls;
  // An XML document, whatever its name; a JSON one is JSPF's.
  if (at < size && head[at] == '<') return list_kind::xspf;
  if (at < size && head[at] == '{') return list_kind::jspf;
  return named_m3u(name) ? list_kind::m3u : list_kind::xspf;
}

// A line's break, '\r' or '\n', looked for by memchr in steps that double:
// find_first_of tests every byte against the set, and a search for each
// byte over the whole rest would pass over a list of lone '\r' breaks once
// a line. A line costs about its length either way, and a line may be
// hundreds of megabytes.
namespace {

const size_t first_step = 64;
const size_t most_step = 1 << 16;

// The last break before `end`, or -1.
int64_t break_before(const std::string& text, size_t end) {
  const char* data = text.data();
  for (size_t step = first_step; end > 0; end -= std::min(step, end), step = std::min(2 * step, most_step)) {
    size_t from = end - std::min(step, end);
    const void* newline = memrchr(data + from, '\n', end - from);
    size_t after = newline ? static_cast<const char*>(newline) - data + 1 : from;
    if (const void* ret = memrchr(data + after, '\r', end - after)) return static_cast<const char*>(ret) - data;
    if (newline) return static_cast<const char*>(newline) - data;
  }
  return -1;
}

}  // namespace

size_t line_end(const std::string& text, size_t at) {
  const char* data = text.data();
  for (size_t step = first_step; at < text.size(); at += step, step = std::min(2 * step, most_step)) {
    size_t length = std::min(step, text.size() - at);
    const void* newline = memchr(data + at, '\n', length);
    if (newline) length = static_cast<const char*>(newline) - (data + at);
    if (const void* ret = memchr(data + at, '\r', length)) return static_cast<const char*>(ret) - data;
    if (newline) return static_cast<const char*>(newline) - data;
  }
  return text.size();
}

size_t next_line(const std::string& text, size_t at) {
  size_t end = line_end(text, at);
  if (end >= text.size()) return no_entry;
  return end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
}

size_t line_before(const std::string& text, size_t at) {
  if (at == 0 || at > text.size()) return no_entry;
  size_t end = at - 1;  // the break that ends the line before
  if (text[end] == '\n' && end > 0 && text[end - 1] == '\r') --end;
  if (end == 0) return 0;
  return static_cast<size_t>(break_before(text, end) + 1);
}

std::string trimmed_line(const std::string& text, size_t at) {
  if (at == 0) at = after_byte_order_mark(text.data(), text.size());
  size_t end = line_end(text, at);
  while (at < end && (text[at] == ' ' || text[at] == '\t')) ++at;
  while (end > at && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  // A line of hundreds of megabytes is kept only as far as a location may
  // run, and one past it, so that it is refused as too long.
  return text.substr(at, std::min(end - at, most_location_bytes + 1));
}

int64_t seconds_as_ms(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  int64_t whole = 0;
  size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 12; ++at, ++digits)
    whole = whole * 10 + (text[at] - '0');
  if (digits == 0 || digits == 12) return -1;
  int64_t ms = whole * 1000;
  if (at < text.size() && text[at] == '.') {
    int64_t scale = 100;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
      ms += (text[at] - '0') * scale;
  }
  return ms;
}

#include "location.h"

#include <strings.h>
#include <uriparser/Uri.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>

namespace {

// The media sources a playlist may name. Everything else, above all the
// capture of the user's own devices (pulse, alsa, v4l2, dshow, screen,
// decklink, shm, imem), file descriptors (fd) and libVLC's internal
// schemes (vlc), is refused: a downloaded playlist must not switch on the
// microphone or the camera.
const char* const allowed_schemes[] = {
    // local files
    "file",
    // network streams and file transfer
    "http", "https", "ftp", "ftps", "sftp", "smb", "nfs", "rtsp", "rtsps",
    "rtp", "udp", "mms", "mmsh", "mmst", "mmsu", "rtmp", "rtmps", "rtmpe",
    "rtmpt", "rtmpte", "srt", "icyx", "unsv", "itpc", "pnm",
    // discs
    "cdda", "dvd", "dvdnav", "dvdsimple", "dvdread", "bluray", "vcd", "svcd",
    // broadcast tuners
    "dvb", "dvb-s", "dvb-s2", "dvb-c", "dvb-c2", "dvb-t", "dvb-t2", "atsc",
    "cqam", "isdb-s", "isdb-t", "isdb-c", "dtmb", "dtv", "tv", "satellite",
    "terrestrial", "cable", "qpsk",
};

const char hex_digits[] = "0123456789ABCDEF";

void append_escape(std::string& out, unsigned char c) {
  out += '%';
  out += hex_digits[c >> 4];
  out += hex_digits[c & 15];
}

bool is_hex(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

bool is_unreserved(unsigned char c) {
  return isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Escapes every byte that may not stand as it is in a URI path, keeping
// existing %XX escapes. '?', '#' and ':' are escaped too: in a file name
// they are plain characters, not the start of a query, fragment or scheme.
std::string encode_path(const std::string& text) {
  static const char keep[] = "!$&'()*+,;=@/";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_unreserved(c) || (c && strchr(keep, c)) ||
        (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) &&
         is_hex(text[i + 2])))
      out += static_cast<char>(c);
    else
      append_escape(out, c);
  }
  return out;
}

// In a URI as written, escapes only what can never stand in one: space
// and other controls, bytes of 0x80 and above, and "<>\^`{|}. What is
// left, escapes and reserved characters included, stays as written.
std::string encode_loose_uri(const std::string& text) {
  static const char never[] = "\"<>\\^`{|}";
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F || strchr(never, c))
      append_escape(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

// The scheme of `text` ("http" of "http://x"), or empty when it has none.
std::string scheme_of(const std::string& text) {
  if (text.empty() || !isalpha(static_cast<unsigned char>(text[0]))) return "";
  size_t end = 1;
  while (end < text.size() &&
         (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '+' ||
          text[end] == '-' || text[end] == '.'))
    ++end;
  return end < text.size() && text[end] == ':' ? text.substr(0, end) : "";
}

std::string trimmed(const char* text) {
  static const char space[] = " \t\r\n";
  std::string s = text;
  size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// True when a playlist may hand libVLC a URI of this scheme (any case).
bool scheme_allowed(const std::string& scheme) {
  for (const char* allowed : allowed_schemes)
    if (strcasecmp(allowed, scheme.c_str()) == 0) return true;
  return false;
}

location_result refused(const std::string& why) { return {false, "", why}; }

location_result add_base(const std::string& base_uri, const std::string& relative_text) {
  UriUriA base, relative, absolute;
  const char* error_at = nullptr;
  if (uriParseSingleUriA(&base, base_uri.c_str(), &error_at) != URI_SUCCESS)
    return refused("the playlist's path does not make a valid URI");
  if (uriParseSingleUriA(&relative, relative_text.c_str(), &error_at) !=
      URI_SUCCESS) {
    uriFreeUriMembersA(&base);
    return refused("the location is not a valid URI reference");
  }
  location_result result = refused("the location cannot be resolved");
  if (uriAddBaseUriA(&absolute, &relative, &base) == URI_SUCCESS) {
    int length = 0;
    if (uriToStringCharsRequiredA(&absolute, &length) == URI_SUCCESS) {
      std::string uri(static_cast<size_t>(length) + 1, '\0');
      if (uriToStringA(&uri[0], &absolute, length + 1, nullptr) ==
          URI_SUCCESS) {
        uri.resize(static_cast<size_t>(length));
        result = {true, uri, ""};
      }
    }
    uriFreeUriMembersA(&absolute);
  }
  uriFreeUriMembersA(&relative);
  uriFreeUriMembersA(&base);
  return result;
}

}  // namespace

std::string file_uri(const char* path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return "";
    absolute = std::string(cwd) + "/" + absolute;
  }
  std::string uri = "file://";
  for (unsigned char c : absolute) {
    if (is_unreserved(c) || c == '/')
      uri += static_cast<char>(c);
    else
      append_escape(uri, c);
  }
  return uri;
}

location_result resolve_reference(const std::string& base_uri,
                                  const char* reference) {
  std::string text = trimmed(reference);
  if (text.empty()) return {true, base_uri, ""};
  if (!scheme_of(text).empty()) return {true, encode_loose_uri(text), ""};
  if (base_uri.empty())
    return refused("the playlist's folder is unknown, so a relative "
                   "location cannot be resolved");
  return add_base(base_uri, encode_path(text));
}

location_result resolve_location(const std::string& base_uri,
                                 const char* location) {
  if (trimmed(location).empty()) return refused("the track has no location");
  location_result result = resolve_reference(base_uri, location);
  if (!result.ok) return result;
  std::string scheme = scheme_of(result.uri);
  if (!scheme_allowed(scheme))
    return refused("a playlist may not use the scheme \"" + scheme + ":\"");
  return result;
}

// Location resolution and text cleaning on arbitrary text: a resolved
// location is a URI libVLC may be given (or an explicit refusal), and
// cleaned text holds no control byte and only valid UTF-8.
#include <uriparser/Uri.h>

#include <cstdlib>
#include <string>

#include "console.h"
#include "location.h"

namespace {

void check_uri(const std::string& uri) {
  UriUriA parsed;
  const char* error_at = nullptr;
  if (uriParseSingleUriA(&parsed, uri.c_str(), &error_at) != URI_SUCCESS)
    abort();
  bool absolute = parsed.scheme.first != nullptr;
  uriFreeUriMembersA(&parsed);
  if (!absolute) abort();
}

void check_clean(const std::string& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = p[i];
    if (c < 0x20 || c == 0x7F) abort();
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c >= 0x80 && (c < 0xC2 || c > 0xF4)) abort();
    if (i + n > text.size()) abort();
    for (size_t k = 1; k < n; ++k)
      if ((p[i + k] & 0xC0) != 0x80) abort();
    if (c == 0xC2 && p[i + 1] < 0xA0) abort();  // C1 control
    if (c == 0xE2) {  // bidirectional controls, line and paragraph separators
      unsigned int code = ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
      if (code == 0x0E || code == 0x0F || (code >= 0x28 && code <= 0x2E) ||
          (code >= 0x66 && code <= 0x69))
        abort();
    }
    i += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The first line names the playlist, the rest is the location.
  size_t cut = text.find('\n');
  std::string playlist = cut == std::string::npos ? "list.xspf" : text.substr(0, cut);
  std::string location = cut == std::string::npos ? text : text.substr(cut + 1);
  playlist = playlist.c_str();  // the command line holds no zero byte
  location = location.c_str();  // nor does a text from the playlist
  if (playlist.empty()) playlist = "list.xspf";

  std::string base = file_uri(playlist.c_str());
  location_result where = resolve_location(base, location.c_str());
  if (where.ok) {
    // Whatever is handed on holds no byte that can never stand in a URI,
    // has a scheme a playlist may use, and, when it was made here from a
    // path, is a valid URI.
    for (unsigned char c : where.uri)
      if (c <= 0x20 || c >= 0x7F) abort();
    size_t colon = location.find(':');
    bool may_have_scheme = colon != std::string::npos &&
                           location.find_first_of("/?#") > colon;
    if (!may_have_scheme) check_uri(where.uri);
  } else if (where.why.empty()) {
    abort();
  }
  check_uri(base);
  check_clean(clean_text(text.c_str()));
  return 0;
}

#include "location.h"

#include <uriparser/Uri.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>

namespace {

bool is_hex(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// Escapes every byte that may not stand as it is in a URI path, keeping
// existing %XX escapes. '?', '#' and ':' are escaped too: in a file name
// they are plain characters, not the start of a query, fragment or scheme.
std::string encode_path(const char* text) {
  static const char keep[] = "-._~!$&'()*+,;=@/";
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (isalnum(c) || (c && strchr(keep, c)) ||
        (c == '%' && is_hex(p[1]) && is_hex(p[2]))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

bool has_scheme(const char* text) {
  if (!isalpha(static_cast<unsigned char>(text[0]))) return false;
  const char* p = text + 1;
  while (isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' ||
         *p == '.')
    ++p;
  return *p == ':';
}

location_result refused(const char* why) { return {false, "", why}; }

}  // namespace

std::string playlist_base_uri(const char* playlist_path) {
  std::string path = playlist_path;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return "";
    path = std::string(cwd) + "/" + path;
  }
  return "file://" + encode_path(path.c_str());
}

location_result resolve_location(const std::string& base_uri,
                                 const char* location) {
  if (!location[0]) return refused("the track has no location");
  if (has_scheme(location)) return {true, location, ""};
  if (base_uri.empty())
    return refused("the playlist's folder is unknown, so a relative "
                   "location cannot be resolved");

  std::string relative_text = encode_path(location);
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

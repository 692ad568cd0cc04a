#include "location.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

const size_t most_location_bytes = 65536;

namespace {

// The media sources a playlist may name. Everything else, above all the
// capture of the user's own devices (pulse, alsa, v4l2, dshow, screen,
// decklink, shm, imem), file descriptors (fd) and libVLC's internal
// schemes (vlc), is refused: a downloaded playlist must not switch on the
// microphone or the camera.
const char* const network_schemes[] = {
    // network streams and file transfer
    "http", "https", "ftp", "ftps", "sftp", "smb", "nfs", "rtsp", "rtsps",
    "rtp", "udp", "mms", "mmsh", "mmst", "mmsu", "rtmp", "rtmps", "rtmpe",
    "rtmpt", "rtmpte", "srt", "icyx", "unsv", "itpc", "pnm",
};

// Sources on this machine: a playlist may name them, but nothing a
// network location leads to may be one.
const char* const local_schemes[] = {
    // local files
    "file",
    // discs
    "cdda", "dvd", "dvdnav", "dvdsimple", "dvdread", "bluray", "vcd", "svcd",
    // broadcast tuners
    "dvb", "dvb-s", "dvb-s2", "dvb-c", "dvb-c2", "dvb-t", "dvb-t2", "atsc",
    "cqam", "isdb-s", "isdb-t", "isdb-c", "dtmb", "dtv", "tv", "satellite",
    "terrestrial", "cable", "qpsk",
};

// The other schemes libVLC 3 opens: capture of devices and the screen,
// descriptors, memory, internal commands and its remaining access
// modules. Any other word before a colon is no scheme at all, and the
// location is a file name ("Intro:Part1.wav").
const char* const refused_schemes[] = {
    // devices and capture
    "pulse", "pulsesrc", "pa", "alsa", "oss", "jack", "v4l", "v4l2", "dc1394",
    "dv", "dv1394", "raw1394", "screen", "dshow", "decklink", "linsys-sdi",
    "linsys-hdsdi", "avcapture", "qtcapture", "qtsound", "wasapi", "mtp",
    "timecode",
    // descriptors, memory and libVLC's internals
    "fd", "stream", "shm", "imem", "vlc", "dummy", "idummy", "concat",
    "attachment", "directory", "dir", "record", "avio", "access",
    // access modules outside the table above
    "tcp", "udpstream", "udp4", "udp6", "udplite", "dccp", "rtptcp", "sdp",
    "satip", "rist", "vdr", "realrtsp", "cddasimple", "ftpes", "rtmpts",
    "rdp", "vnc", "dsm", "upnp", "archive",
};

// Longer than any URL a server or a file system takes, and each copy of
// a location costs its length: one of 200 MB is never worked on.
bool too_long(const char* text) { return strnlen(text, most_location_bytes + 1) > most_location_bytes; }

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

// True when `scheme` (in any case) is one of the table's.
template <size_t rows>
bool listed(const char* const (&table)[rows], const std::string& scheme) {
  for (const char* row : table)
    if (strcasecmp(row, scheme.c_str()) == 0) return true;
  return false;
}

// "C:\Music\a.mp3" or "C:/Music/a.mp3": a path on another system.
bool is_drive_path(const std::string& text) {
  return text.size() >= 3 && isalpha(static_cast<unsigned char>(text[0])) &&
         text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

bool allowed(const std::string& scheme) {
  return listed(network_schemes, scheme) || listed(local_schemes, scheme);
}

location_result refused(const std::string& why) { return {false, "", why}; }

location_result folder_unknown() {
  return refused("the playlist's folder is unknown, so a relative location cannot be resolved");
}

// The five components of a URI reference (RFC 3986, appendix B).
struct uri_parts {
  bool has_scheme = false, has_authority = false, has_query = false,
       has_fragment = false;
  std::string scheme, authority, path, query, fragment;
};

uri_parts split_uri(const std::string& text) {
  uri_parts parts;
  size_t at = 0;
  size_t end = text.find_first_of(":/?#");
  if (end != std::string::npos && end > 0 && text[end] == ':') {
    parts.has_scheme = true;
    parts.scheme = text.substr(0, end);
    at = end + 1;
  }
  if (text.compare(at, 2, "//") == 0) {
    end = std::min(text.find_first_of("/?#", at + 2), text.size());
    parts.has_authority = true;
    parts.authority = text.substr(at + 2, end - at - 2);
    at = end;
  }
  end = std::min(text.find_first_of("?#", at), text.size());
  parts.path = text.substr(at, end - at);
  at = end;
  if (at < text.size() && text[at] == '?') {
    end = std::min(text.find('#', at), text.size());
    parts.has_query = true;
    parts.query = text.substr(at + 1, end - at - 1);
    at = end;
  }
  if (at < text.size() && text[at] == '#') {
    parts.has_fragment = true;
    parts.fragment = text.substr(at + 1);
  }
  return parts;
}

// An authority as RFC 3986 writes it: [userinfo "@"] host [":" port],
// the host a name or an address in brackets ("[::1]", "[fe80::1%25eth0]").
bool valid_authority(const std::string& authority) {
  static const char sub_delims[] = "!$&'()*+,;=";
  size_t at = authority.find('@');
  std::string host_port = at == std::string::npos ? authority : authority.substr(at + 1);
  if (host_port.find('@') != std::string::npos) return false;
  size_t port = std::string::npos;
  if (host_port.starts_with("[")) {
    size_t close = host_port.find(']');
    if (close == std::string::npos) return false;
    port = close + 1 < host_port.size() ? close + 1 : std::string::npos;
    if (port != std::string::npos && host_port[port] != ':') return false;
  } else {
    port = host_port.find(':');
    for (char c : host_port.substr(0, port))
      if (!is_unreserved(static_cast<unsigned char>(c)) && c != '%' && !strchr(sub_delims, c))
        return false;
  }
  if (port == std::string::npos) return true;
  for (char c : host_port.substr(port + 1))
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string join_uri(const uri_parts& parts) {
  std::string text;
  if (parts.has_scheme) text += parts.scheme + ":";
  if (parts.has_authority) text += "//" + parts.authority;
  text += parts.path;
  if (parts.has_query) text += "?" + parts.query;
  if (parts.has_fragment) text += "#" + parts.fragment;
  return text;
}

// Drops the last segment of `path` and the '/' before it.
void drop_last_segment(std::string& path) {
  size_t slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986, 5.2.4.
std::string remove_dot_segments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./") || in.starts_with("/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in.replace(0, 3, "");
      if (in.empty() || in[0] != '/') in.insert(in.begin(), '/');
      drop_last_segment(out);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t next = std::min(in.find('/', 1), in.size());
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// RFC 3986, 5.2.3.
std::string merge_paths(const uri_parts& base, const std::string& path) {
  if (base.has_authority && base.path.empty()) return "/" + path;
  size_t slash = base.path.rfind('/');
  return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

// A URI as a player needs it: "file:/x" written with its empty host as
// "file:///x", which is what libVLC reads.
std::string normalised(uri_parts parts) {
  if (strcasecmp(parts.scheme.c_str(), "file") == 0 && !parts.has_authority &&
      parts.path.starts_with("/"))
    parts.has_authority = true;
  return join_uri(parts);
}

}  // namespace

std::string resolve_uri(const std::string& base_uri, const std::string& reference) {
  uri_parts r = split_uri(reference), base = split_uri(base_uri), t;
  if (r.has_scheme) {
    t = r;
    t.path = remove_dot_segments(r.path);
  } else {
    t.has_scheme = base.has_scheme;
    t.scheme = base.scheme;
    if (r.has_authority) {
      t.has_authority = true;
      t.authority = r.authority;
      t.path = remove_dot_segments(r.path);
      t.has_query = r.has_query;
      t.query = r.query;
    } else {
      t.has_authority = base.has_authority;
      t.authority = base.authority;
      if (r.path.empty()) {
        t.path = base.path;
        t.has_query = r.has_query || base.has_query;
        t.query = r.has_query ? r.query : base.query;
      } else {
        t.path = remove_dot_segments(r.path.starts_with("/") ? r.path
                                                             : merge_paths(base, r.path));
        t.has_query = r.has_query;
        t.query = r.query;
      }
    }
  }
  t.has_fragment = r.has_fragment;
  t.fragment = r.fragment;
  return normalised(t);
}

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

std::string path_of_uri(const std::string& uri) {
  std::string path = uri;
  size_t scheme_end = uri.find("://");
  if (scheme_end != std::string::npos && scheme_end > 0 &&
      uri.find_first_of("/?#") > scheme_end) {
    size_t start = uri.find('/', scheme_end + 3);
    path = start == std::string::npos ? "" : uri.substr(start);
    path.erase(std::min(path.find_first_of("?#"), path.size()));
  }
  std::string decoded;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  return decoded;
}

location_result resolve_reference(const std::string& base_uri,
                                  const char* reference) {
  if (too_long(reference)) return refused("its xml:base is longer than 64 KiB");
  std::string text = encode_loose_uri(trimmed(reference));
  if (text.empty()) return {true, base_uri, ""};
  if (scheme_of(text).empty() && base_uri.empty())
    return folder_unknown();
  return {true, resolve_uri(base_uri, text), ""};
}

location_result resolve_location(const std::string& base_uri,
                                 const char* location) {
  if (too_long(location)) return refused("the location is longer than 64 KiB");
  std::string text = trimmed(location);
  if (text.empty()) return refused("the track has no location");
  if (is_drive_path(text))
    return refused("it is a Windows drive path (" + text.substr(0, 2) +
                   "), which names no file here");
  std::string scheme = scheme_of(text);
  if (!scheme.empty() && listed(refused_schemes, scheme))
    return refused("a playlist may not use the scheme \"" + scheme + ":\"");
  std::string uri;
  if (!scheme.empty() && allowed(scheme)) {
    uri = resolve_uri("", encode_loose_uri(text));
  } else {
    if (base_uri.empty())
      return folder_unknown();
    // Beside a playlist on disk a location is a file name, whatever its
    // characters; under a web base it is a URI reference, queries and all.
    std::string reference;
    if (strcasecmp(scheme_of(base_uri).c_str(), "file") == 0) {
      reference = encode_path(text);
    } else {
      reference = encode_loose_uri(text);
      // "Intro:Part1.wav" would read as the scheme "Intro".
      if (!scheme.empty()) reference.insert(0, "./");
    }
    uri = resolve_uri(base_uri, reference);
  }
  if (!valid_authority(split_uri(uri).authority))
    return refused("the location is not a valid URI reference");
  // An xml:base may have brought in a scheme of its own.
  std::string resolved_scheme = scheme_of(uri);
  if (!allowed(resolved_scheme))
    return refused("a playlist may not use the scheme \"" + resolved_scheme + ":\"");
  return {true, uri, ""};
}

location_result check_handover(const std::string& origin_uri, const char* uri) {
  std::string scheme = scheme_of(uri);
  if (!allowed(scheme))
    return refused(std::string("the location led to ") + uri + ", and a playlist may not use the scheme \"" +
                   scheme + ":\"");
  if (listed(network_schemes, scheme_of(origin_uri)) && !listed(network_schemes, scheme))
    return refused(std::string("the location led to ") + uri +
                   ", and a network location may not lead to a local one");
  return {true, uri, ""};
}

bool is_network_uri(const std::string& uri) { return listed(network_schemes, scheme_of(uri)); }

location_result keep_to_network(const std::string& list_uri, const location_result& where) {
  if (!where.ok || !is_network_uri(list_uri) || is_network_uri(where.uri)) return where;
  return refused("a playlist from the network may not name a local file (" + where.uri + ")");
}

std::string without_password(const std::string& text) {
  std::string shown;
  size_t copied = 0;
  for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    size_t host = at + 3;
    // The userinfo ends at the authority's last '@'.
    size_t sign = std::string::npos;
    for (size_t i = host; i < text.size() && !strchr("/?# \t\r\n", text[i]); ++i)
      if (text[i] == '@') sign = i;
    if (sign == std::string::npos) continue;
    size_t colon = text.find(':', host);
    if (colon == std::string::npos || colon > sign) continue;
    shown.append(text, copied, colon + 1 - copied);
    shown += "***";
    copied = sign;
    at = sign;
  }
  if (copied == 0) return text;
  shown.append(text, copied, std::string::npos);
  return shown;
}

// A playlist fetched from the web, with libcurl: only http and https,
// within a time and a size limit and a few redirects.
#pragma once

#include <cstddef>
#include <string>

struct fetched {
  const char* failure = nullptr;  // why it could not be fetched; static text
  std::string bytes;
  std::string final_url;  // after the redirects: what its locations are relative to
  bool media = false;     // it is a media file, left unread past its first bytes
  bool too_large = false;
};

// True when `argument` is an http: or https: URL.
bool is_web_url(const char* argument);

// Fetches `url` whole, up to `most_bytes`; a body that begins as a media
// file is not read further. A signal that asks to quit ends the transfer.
fetched fetch_list(const char* url, size_t most_bytes);

// A playlist fetched from the web, with libcurl: only http and https,
// within a time and a size limit and a few redirects.
#pragma once

#include <cstddef>
#include <string>

#include "net_zone.h"

struct fetched {
  std::string failure;  // why it could not be fetched; empty when it was
  std::string bytes;
  std::string final_url;  // after the redirects: what its locations are relative to
  bool media = false;     // it is a media file, left unread past its first bytes
  bool too_large = false;
  bool out_of_memory = false;
  // Where the list came from: what it names may lead no further in.
  net_zone zone = net_zone::this_machine;
};

// True when `argument` is an http: or https: URL.
bool is_web_url(const char* argument);

// Fetches `url` whole, up to `most_bytes`; a body that begins as a media
// file is not read further. A signal that asks to quit ends the transfer.
// A redirect may not lead from the internet to a private network or this
// machine, nor from a private network to this machine.
fetched fetch_list(const char* url, size_t most_bytes);

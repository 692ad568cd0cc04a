#include "fetch.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <strings.h>

#include <new>
#include <type_traits>

#include "interrupt.h"
#include "list_kind.h"

namespace {

// A list is small: a server that sends one slower than this, or never
// ends it, is given up.
const long connect_limit_seconds = 10;
const long transfer_limit_seconds = 30;
const long most_redirects = 5;
const size_t sniffed_bytes = 64;

// libcurl, loaded on the first fetch: linked in, it and the thirty-odd
// libraries it needs (TLS, Kerberos, LDAP) cost every start 6 MB and
// milliseconds before main, for the few runs that are handed a URL.
struct curl_calls {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) init;
  CURLcode (*setopt)(CURL*, CURLoption, ...);
  decltype(&curl_easy_perform) perform;
  CURLcode (*getinfo)(CURL*, CURLINFO, ...);
  decltype(&curl_easy_strerror) strerror;
  decltype(&curl_easy_cleanup) cleanup;
};

struct transfer {
  const curl_calls* lib = nullptr;
  CURL* curl = nullptr;
  fetched result;
  size_t most_bytes;
  std::string refused;  // the connection that was not made, and why
};

// Checked on the address each connection is about to be made to, after
// the name was resolved: what the name says is not what it reaches.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  transfer& t = *static_cast<transfer*>(user);
  net_zone to = zone_of(&address->addr);
  if (!may_lead(t.result.zone, to)) {
    t.refused = zone_refusal(t.result.zone, to, address_text(&address->addr));
    return CURL_SOCKET_BAD;
  }
  t.result.zone = to;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t on_body(char* data, size_t, size_t size, void* user) {
  transfer& t = *static_cast<transfer*>(user);
  if (t.result.bytes.size() + size > t.most_bytes) {
    t.result.too_large = true;
    return 0;
  }
  size_t had = t.result.bytes.size();
  // A station's stream says what it is before its first byte, which need
  // not begin a frame: it is played from its URL, and never read to an end
  // it does not have.
  char* type = nullptr;
  if (had == 0 && t.lib->getinfo(t.curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK &&
      is_media_type(type)) {
    t.result.media = true;
    return 0;
  }
  // Nothing may be thrown through libcurl.
  try {
    t.result.bytes.append(data, size);
  } catch (const std::bad_alloc&) {
    t.result.out_of_memory = true;
    return 0;
  }
  // Enough to know a media file by: it is played from its URL, not read.
  if (had < sniffed_bytes && t.result.bytes.size() >= sniffed_bytes &&
      kind_by_content(t.result.bytes.data(), t.result.bytes.size(), "") == list_kind::media) {
    t.result.media = true;
    return 0;
  }
  return size;
}

int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return quit_requested() ? 1 : 0;
}


// Null when libcurl cannot be loaded or started; the main thread alone
// fetches.
const curl_calls* load_curl() {
  static curl_calls calls;
  static bool tried = false, ready = false;
  if (tried) return ready ? &calls : nullptr;
  tried = true;
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  auto find = [&](auto& field, const char* name) {
    field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(dlsym(library, name));
    return field != nullptr;
  };
  ready = find(calls.global_init, "curl_global_init") && find(calls.init, "curl_easy_init") &&
          find(calls.setopt, "curl_easy_setopt") && find(calls.perform, "curl_easy_perform") &&
          find(calls.getinfo, "curl_easy_getinfo") &&
          find(calls.strerror, "curl_easy_strerror") && find(calls.cleanup, "curl_easy_cleanup") &&
          calls.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready ? &calls : nullptr;
}

}  // namespace

bool is_web_url(const char* argument) {
  return strncasecmp(argument, "http://", 7) == 0 || strncasecmp(argument, "https://", 8) == 0;
}

fetched fetch_list(const char* url, size_t most_bytes) {
  transfer t;
  t.most_bytes = most_bytes;
  const curl_calls* lib = load_curl();
  CURL* curl = lib ? lib->init() : nullptr;
  if (!curl) {
    t.result.failure = "libcurl could not be started";
    return t.result;
  }
  t.lib = lib;
  t.curl = curl;
  lib->setopt(curl, CURLOPT_URL, url);
  lib->setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib->setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib->setopt(curl, CURLOPT_MAXREDIRS, most_redirects);
  lib->setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_limit_seconds);
  lib->setopt(curl, CURLOPT_TIMEOUT, transfer_limit_seconds);
  lib->setopt(curl, CURLOPT_FAILONERROR, 1L);
  lib->setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib->setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(most_bytes));
  lib->setopt(curl, CURLOPT_USERAGENT, "tarvolin/" TARVOLIN_VERSION);
  lib->setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  lib->setopt(curl, CURLOPT_WRITEDATA, &t);
  lib->setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  lib->setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
  lib->setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  lib->setopt(curl, CURLOPT_NOPROGRESS, 0L);
  CURLcode code = lib->perform(curl);
  char* final_url = nullptr;
  lib->getinfo(curl, CURLINFO_EFFECTIVE_URL, &final_url);
  t.result.final_url = final_url ? final_url : url;
  bool stopped_at_media = code == CURLE_WRITE_ERROR && t.result.media;
  if (code == CURLE_FILESIZE_EXCEEDED) t.result.too_large = true;
  if (!t.refused.empty())
    t.result.failure = "the list led to " + t.result.final_url + ", and " + t.refused;
  else if (!t.result.too_large && !t.result.out_of_memory && code != CURLE_OK && !stopped_at_media)
    t.result.failure = lib->strerror(code);
  // A short media file ends before enough bytes came to know it by.
  if (code == CURLE_OK && !t.result.media &&
      kind_by_content(t.result.bytes.data(), t.result.bytes.size(), "") == list_kind::media)
    t.result.media = true;
  if (!t.result.failure.empty() || t.result.too_large || t.result.out_of_memory || t.result.media)
    std::string().swap(t.result.bytes);
  lib->cleanup(curl);
  return t.result;
}

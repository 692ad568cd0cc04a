/*
 * Sorts socket addresses into three zones by their leading bits and weighs one zone against
 * another by its number. IPv4 goes through a table of prefixes in host byte order; IPv6 is matched
 * on its bytes in network order, and mapped addresses join the IPv4 path. A host name takes the
 * zone of its most private address, and the text of that address comes back with it. Nothing is
 * kept between calls.
 */
#include "net_zone.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

struct v4_block {
  uint32_t first;
  // From 1 to 32: the match shifts by 32 - bits, and a shift by 32 would be undefined.
  int bits;
  net_zone zone;
};

// The networks of one's own machine and of private ones (RFC 1918, link
// local); everything else is the internet.
const v4_block v4_blocks[] = {
    {0x7F000000, 8, net_zone::this_machine},      // 127.0.0.0/8
    {0x00000000, 8, net_zone::this_machine},      // 0.0.0.0/8 reaches this machine on Linux
    {0x0A000000, 8, net_zone::private_network},   // 10.0.0.0/8
    {0xAC100000, 12, net_zone::private_network},  // 172.16.0.0/12
    {0xC0A80000, 16, net_zone::private_network},  // 192.168.0.0/16
    {0xA9FE0000, 16, net_zone::private_network},  // 169.254.0.0/16
};

net_zone zone_of_v4(uint32_t address) {
  for (const v4_block& block : v4_blocks)
    if ((address >> (32 - block.bits)) == (block.first >> (32 - block.bits))) return block.zone;
  return net_zone::internet;
}

net_zone zone_of_v6(const unsigned char* a) {
  static const unsigned char zero[16] = {};
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (memcmp(a, zero, 15) == 0 && (a[15] == 0 || a[15] == 1)) return net_zone::this_machine;
  // The casts come before the shifts, since a byte promoted to int could overflow its sign bit
  // when moved up by 24.
  if (memcmp(a, mapped, 12) == 0)
    return zone_of_v4(uint32_t(a[12]) << 24 | uint32_t(a[13]) << 16 | uint32_t(a[14]) << 8 |
                      a[15]);
  if ((a[0] & 0xFE) == 0xFC) return net_zone::private_network;                 // fc00::/7
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return net_zone::private_network;  // fe80::/10
  return net_zone::internet;
}

// Gives -1 for what is no hex digit. tolower needs the cast, being undefined for negative
// characters.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Decodes once, without reading its own output again: "%41" becomes "A", but "%2541" becomes
// "%41". An escape that is cut short or has a wrong digit stays as written.
std::string decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool names_localhost(const std::string& host) {
  const char tail[] = ".localhost";
  std::string name = host;
  // A fully qualified name may end in a dot, so "localhost." matches too.
  if (!name.empty() && name.back() == '.') name.pop_back();
  size_t n = sizeof tail - 1;
  return strcasecmp(name.c_str(), "localhost") == 0 ||
         (name.size() > n && strcasecmp(name.c_str() + name.size() - n, tail) == 0);
}

}  // namespace

// sa_family decides the cast, so the pointer must lead to the whole structure of that family.
net_zone zone_of(const sockaddr* address) {
  if (address->sa_family == AF_INET)
    return zone_of_v4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  if (address->sa_family == AF_INET6)
    return zone_of_v6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr);
  return net_zone::internet;
}

// Rests on the numbers of the enum growing with privacy: from a private network (1) to this
// machine (2) is refused, an equal zone passes.
bool may_lead(net_zone from, net_zone to) { return static_cast<int>(to) <= static_cast<int>(from); }

std::string host_of(const std::string& uri) {
  size_t start = uri.find("://");
  if (start == std::string::npos) return "";
  start += 3;
  size_t end = uri.find_first_of("/?#", start);
  std::string authority = uri.substr(start, end == std::string::npos ? end : end - start);
  // The last '@' ends the user part, so an earlier one stays inside what is dropped.
  size_t sign = authority.rfind('@');
  if (sign != std::string::npos) authority.erase(0, sign + 1);
  // Brackets are handled before the port is cut, because an IPv6 address has colons of its own.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    std::string inside = authority.substr(1, close == std::string::npos ? close : close - 1);
    return decoded(inside.substr(0, inside.find('%')));  // without its zone ("%25eth0")
  }
  // Decoding comes last, so that an escaped ':' or '@' is not taken for a separator.
  return decoded(authority.substr(0, authority.find(':')));
}

std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  return text;
}

bool zone_of_host(const std::string& host, net_zone* zone, std::string* address) {
  if (host.empty()) return false;
  if (names_localhost(host)) {
    *zone = net_zone::this_machine;
    *address = host;
    return true;
  }
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  // One socket type keeps the resolver from listing each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  bool any = false;
  for (addrinfo* at = found; at; at = at->ai_next) {
    net_zone here = zone_of(at->ai_addr);
    // `any` is tested first, so *zone is not read before it has been set here. On a tie the
    // earlier address stays.
    if (!any || static_cast<int>(here) > static_cast<int>(*zone)) {
      *zone = here;
      *address = address_text(at->ai_addr);
    }
    any = true;
  }
  freeaddrinfo(found);
  return any;
}

// Worded for pairs that may_lead refuses: the source is then never this machine, nor the target
// the internet.
std::string zone_refusal(net_zone from, net_zone to, const std::string& address) {
  const char* source = from == net_zone::internet ? "the internet" : "a private network";
  const char* target = to == net_zone::this_machine ? "this machine" : "a private network";
  return std::string("what comes from ") + source + " may not lead to " + target + " (" +
         address + ")";
}

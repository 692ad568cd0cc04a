// How far from the user an address on the network is: this machine, a
// private network, or the internet. What a list or a redirect from one
// zone may lead to is never more private than where it came from, so that
// a web page's list cannot forge requests against the user's own services.
#pragma once

#include <sys/socket.h>

#include <string>

// From the most public to the most private; a list given by the user
// (a file, an argument) stands on this machine, and may lead anywhere.
enum class net_zone { internet = 0, private_network = 1, this_machine = 2 };

// The zone of one address: 127.0.0.0/8, 0.0.0.0/8, ::1 and :: are this
// machine; 10/8, 172.16/12, 192.168/16, 169.254/16, fc00::/7 and fe80::/10
// a private network; an IPv4 address mapped into IPv6 counts as itself.
net_zone zone_of(const sockaddr* address);

// Whether something from `from` may lead to `to`.
bool may_lead(net_zone from, net_zone to);

// The host of a URI, without its user, port and brackets, its escapes
// decoded; empty when it has none.
std::string host_of(const std::string& uri);

// The most private zone among the addresses that `host` resolves to, and
// the address that is in it; false when it resolves to none (nothing can
// be reached there). "localhost" and its subdomains are this machine.
bool zone_of_host(const std::string& host, net_zone* zone, std::string* address);

// The text of an address, as it is shown in a refusal.
std::string address_text(const sockaddr* address);

// Why something from `from` may not lead to `address` in `to`.
std::string zone_refusal(net_zone from, net_zone to, const std::string& address);

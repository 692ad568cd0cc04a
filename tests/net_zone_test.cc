#include "net_zone.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace {

// The zone of an address written as text, v4 or v6.
net_zone zone_of_text(const char* text) {
  sockaddr_in v4 = {};
  sockaddr_in6 v6 = {};
  if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return zone_of(reinterpret_cast<sockaddr*>(&v4));
  }
  EXPECT_EQ(inet_pton(AF_INET6, text, &v6.sin6_addr), 1) << text;
  v6.sin6_family = AF_INET6;
  return zone_of(reinterpret_cast<sockaddr*>(&v6));
}

const net_zone here = net_zone::this_machine, inside = net_zone::private_network,
               outside = net_zone::internet;

}  // namespace

TEST(NetZone, AddressClasses) {
  struct row {
    const char* address;
    net_zone zone;
  } rows[] = {
      {"127.0.0.1", here},         {"127.255.255.254", here},   {"0.0.0.0", here},
      {"::1", here},               {"::", here},                {"::ffff:127.0.0.1", here},
      {"10.0.0.1", inside},        {"10.255.255.255", inside},  {"172.16.0.1", inside},
      {"172.31.255.255", inside},  {"192.168.1.1", inside},     {"169.254.169.254", inside},
      {"fc00::1", inside},         {"fdff:ffff::1", inside},    {"fe80::1", inside},
      {"febf::1", inside},         {"::ffff:192.168.0.1", inside},
      // Their neighbours are the internet.
      {"128.0.0.1", outside},      {"11.0.0.1", outside},       {"172.15.255.255", outside},
      {"172.32.0.1", outside},     {"192.169.0.1", outside},    {"169.253.0.1", outside},
      {"192.0.2.2", outside},      {"8.8.8.8", outside},        {"::2", outside},
      {"fec0::1", outside},        {"2001:db8::1", outside},    {"::ffff:8.8.8.8", outside},
  };
  for (const row& r : rows) EXPECT_EQ(zone_of_text(r.address), r.zone) << r.address;
}

TEST(NetZone, NothingLeadsFurtherIn) {
  struct row {
    net_zone from, to;
    bool allowed;
  } rows[] = {
      {outside, outside, true}, {outside, inside, false}, {outside, here, false},
      {inside, outside, true},  {inside, inside, true},   {inside, here, false},
      {here, outside, true},    {here, inside, true},     {here, here, true},
  };
  for (const row& r : rows)
    EXPECT_EQ(may_lead(r.from, r.to), r.allowed)
        << static_cast<int>(r.from) << " to " << static_cast<int>(r.to);
}

TEST(NetZone, HostOfAUri) {
  struct row {
    const char* uri;
    const char* host;
  } rows[] = {
      {"http://example.com/a.mp3", "example.com"},
      {"http://alice:pw@127.0.0.1:8000/x", "127.0.0.1"},
      {"https://[::1]:443/", "::1"},
      {"http://[fe80::1%25eth0]/", "fe80::1"},
      {"http://%31%32%37.0.0.1/", "127.0.0.1"},
      {"http://host?x=@evil", "host"},
      {"http://a@b@localhost/", "localhost"},
      {"file:///m/a.wav", ""},
      {"a.wav", ""},
  };
  for (const row& r : rows) EXPECT_EQ(host_of(r.uri), r.host) << r.uri;
}

TEST(NetZone, NamesOfThisMachine) {
  for (const char* host : {"localhost", "LOCALHOST", "localhost.", "radio.localhost", "127.1",
                           "2130706433", "0x7f000001", "::ffff:7f00:1"}) {
    net_zone zone = outside;
    std::string address;
    ASSERT_TRUE(zone_of_host(host, &zone, &address)) << host;
    EXPECT_EQ(zone, here) << host << " " << address;
  }
  net_zone zone;
  std::string address;
  EXPECT_FALSE(zone_of_host("", &zone, &address));
  EXPECT_EQ(zone_refusal(outside, here, "127.0.0.1"),
            "what comes from the internet may not lead to this machine (127.0.0.1)");
}

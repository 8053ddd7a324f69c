/*
 * Checks that ClassifyAddress names the non-public range of each IPv4 and IPv6 address and gives
 * no value for public ones, and that AddressText prints each address back exactly as written. Each
 * literal is parsed with inet_pton into a sockaddr_in or sockaddr_in6 and passed on as a generic
 * sockaddr with its length.
 */
#include "kivod/net/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace kivod::net {
namespace {

TEST(NetAddress, ClassifiesAddressesThatAreNotOnThePublicInternet) {
  struct Case {
    std::string address;
    std::string want;  // "" for public
  };
  const Case cases[] = {
      {"8.8.8.8", ""},
      {"127.0.0.1", "loopback"},
      {"127.8.9.10", "loopback"},
      {"10.1.2.3", "private"},
      {"172.16.0.1", "private"},
      {"172.31.255.255", "private"},
      {"172.32.0.1", ""},
      {"192.168.1.1", "private"},
      {"100.64.0.1", "private"},
      {"100.127.255.255", "private"},
      {"100.128.0.1", ""},
      {"169.254.169.254", "link-local"},
      {"0.0.0.0", "unspecified"},
      {"224.0.0.1", "multicast"},
      {"239.255.255.250", "multicast"},
      {"2606:4700::1111", ""},
      {"::1", "loopback"},
      {"::", "unspecified"},
      {"fc00::1", "private"},
      {"fdff:1234::1", "private"},
      {"fe80::1", "link-local"},
      {"febf::1", "link-local"},
      {"fec0::1", ""},
      {"ff02::1", "multicast"},
      {"::ffff:127.0.0.1", "loopback"},
      {"::ffff:10.0.0.1", "private"},
      {"::ffff:169.254.1.1", "link-local"},
      {"::ffff:8.8.8.8", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    sockaddr_storage storage{};
    socklen_t len = 0;
    // A colon marks an IPv6 literal.
    if (c.address.find(':') == std::string::npos) {
      sockaddr_in in{};
      in.sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, c.address.c_str(), &in.sin_addr), 1);
      std::memcpy(&storage, &in, sizeof in);
      len = sizeof in;
    } else {
      sockaddr_in6 in6{};
      in6.sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, c.address.c_str(), &in6.sin6_addr), 1);
      std::memcpy(&storage, &in6, sizeof in6);
      len = sizeof in6;
    }
    const auto* addr = reinterpret_cast<const sockaddr*>(&storage);
    // value_or turns no value into "", the public case.
    EXPECT_EQ(ClassifyAddress(addr, len).value_or(""), c.want);
    // Because the text must round-trip, each literal is written in printed form, with mapped
    // addresses as ::ffff: followed by a dotted IPv4 tail.
    EXPECT_EQ(AddressText(addr, len), c.address);
  }
}

}  // namespace
}  // namespace kivod::net

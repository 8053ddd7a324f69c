/*
 * Sorts socket addresses into the kinds that are not on the public internet, and turns IPv4 and
 * IPv6 addresses into text. ClassifyAddress checks the family and length before copying the
 * sockaddr, then hands IPv4 to classifyV4 in host order and IPv6 to classifyV6. classifyV6 sends
 * an IPv4-mapped address back through classifyV4, so both forms get the same answer.
 */
#include "kivod/net/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace kivod::net {
namespace {

std::optional<std::string> classifyV4(uint32_t a) {  // a in host order
  auto in = [a](uint32_t net, int bits) {
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return (a & mask) == net;
  };
  if (in(0x00000000, 8)) {
    return "unspecified";  // 0.0.0.0/8, "this network"
  }
  if (in(0x7F000000, 8)) {
    return "loopback";
  }
  if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10)) {
    return "private";  // 10/8, 172.16/12, 192.168/16, 100.64/10 (carrier-grade NAT)
  }
  if (in(0xA9FE0000, 16)) {
    return "link-local";
  }
  if (in(0xE0000000, 4)) {
    return "multicast";
  }
  return std::nullopt;
}

std::optional<std::string> classifyV6(const in6_addr& a) {
  const uint8_t* b = a.s6_addr;
  static const uint8_t kZero[16] = {};
  if (std::memcmp(b, kZero, 16) == 0) {
    return "unspecified";
  }
  // Fifteen zero bytes followed by 1 is ::1.
  if (std::memcmp(b, kZero, 15) == 0 && b[15] == 1) {
    return "loopback";
  }
  // Reads four bytes, most significant first, into one host-order value, which is what classifyV4
  // expects.
  auto v4 = [b](size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
  };
  // ::ffff:a.b.c.d reaches the IPv4 host a.b.c.d.
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(b, kMapped, 12) == 0) {
    return classifyV4(v4(12));
  }
  // Clearing the low bit of the first byte makes both fc and fd match.
  if ((b[0] & 0xFE) == 0xFC) {
    return "private";  // fc00::/7, unique local
  }
  // Masking the second byte with 0xC0 keeps only its top two bits, so 0x80 through 0xBF all match.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) {
    return "link-local";  // fe80::/10
  }
  if (b[0] == 0xFF) {
    return "multicast";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ClassifyAddress(const sockaddr* addr, socklen_t len) {
  if (addr == nullptr) {
    return "unspecified";
  }
  // Copying into a local struct, and only after the length check, means nothing is read past len
  // and the sockaddr's alignment does not matter.
  if (addr->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in;
    std::memcpy(&in, addr, sizeof in);
    return classifyV4(ntohl(in.sin_addr.s_addr));
  }
  if (addr->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    std::memcpy(&in6, addr, sizeof in6);
    return classifyV6(in6.sin6_addr);
  }
  // This answer also covers a known family whose len is too short. It is not nullopt, so a caller
  // that refuses every non-null answer refuses these too.
  return "non-internet";  // a Unix socket, say
}

std::string AddressText(const sockaddr* addr, socklen_t len) {
  // buf starts zeroed, so an address that matches neither branch gives an empty string.
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr != nullptr && addr->sa_family == AF_INET &&
      len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in;
    std::memcpy(&in, addr, sizeof in);
    inet_ntop(AF_INET, &in.sin_addr, buf, sizeof buf);
  } else if (addr != nullptr && addr->sa_family == AF_INET6 &&
             len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    std::memcpy(&in6, addr, sizeof in6);
    inet_ntop(AF_INET6, &in6.sin6_addr, buf, sizeof buf);
  }
  return buf;
}

}  // namespace kivod::net

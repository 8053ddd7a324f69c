#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>

namespace kivod::net {

// Why an address is not on the public internet, as a word for messages: "loopback",
// "private", "link-local", "unspecified", "multicast"; nullopt for a public one. An IPv4-mapped
// IPv6 address (::ffff:127.0.0.1) is judged as its IPv4 address.
std::optional<std::string> ClassifyAddress(const sockaddr* addr, socklen_t len);

// The address as text ("127.0.0.1", "::1"), without the port.
std::string AddressText(const sockaddr* addr, socklen_t len);

}  // namespace kivod::net

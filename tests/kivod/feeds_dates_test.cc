/*
 * Covers two lookups, each table driven with an empty string standing for "none". ParseFeedDate
 * accepts RFC 822 and RFC 3339 dates and their common variants; it is checked by formatting each
 * result back as RFC 3339. net::ClassifyAddress names the non-public range an IPv4 or IPv6 socket
 * address falls in, and net::AddressText prints the address back as text.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kivod/feeds/dates.h"
#include "kivod/net/address.h"

namespace kivod::feeds {
namespace {

TEST(FeedsDates, ReadsRFC822RFC3339AndTheirCommonMistakes) {
  struct Case {
    std::string text;
    std::string want;  // RFC 3339, or "" for no date
  };
  // Two-digit years become 2006 and 1999. Zone names map to fixed offsets (EST -05:00, PDT -07:00,
  // CET +01:00), and a zero offset prints as Z. A missing zone is read as UTC and a wrong weekday
  // is ignored. Second 60 is clamped to 59, and fractions such as .125 survive.
  const Case cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 -0700", "2006-01-02T15:04:05-07:00"},
      {"Mon, 02 Jan 2006 15:04:05 +00:00", "2006-01-02T15:04:05Z"},
      {"Mon, 02 Jan 2006 15:04 GMT", "2006-01-02T15:04:00Z"},   // no seconds
      {"02 Jan 06 15:04:05 EST", "2006-01-02T15:04:05-05:00"},  // no day name, short year
      {"Sat, 2 Jan 99 15:04:05 UT", "1999-01-02T15:04:05Z"},
      {"mon, 02 jan 2006 15:04:05 pdt", "2006-01-02T15:04:05-07:00"},
      {"Fri, 02 Jan 2006 15:04:05 +0000", "2006-01-02T15:04:05Z"},  // wrong day name
      {"Monday, 02-Jan-2006 15:04:05 CET", "2006-01-02T15:04:05+01:00"},
      {"Thu, 25 December 2014 10:00:00 +0530", "2014-12-25T10:00:00+05:30"},
      {"Mon, 02 Jan 2006 15:04:05", "2006-01-02T15:04:05Z"},  // no zone
      {"Mon, 02 Jan 2006 15:04:05 Z", "2006-01-02T15:04:05Z"},
      {"Jan 02 2006 15:04:05 GMT", "2006-01-02T15:04:05Z"},          // month first
      {"  Tue, 30 Jun 2015 23:59:60 GMT ", "2015-06-30T23:59:59Z"},  // a leap second
      {"2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z"},
      {"2006-01-02T15:04:05.125+05:30", "2006-01-02T15:04:05.125+05:30"},
      {"2006-01-02t15:04:05z", "2006-01-02T15:04:05Z"},
      {"2006-01-02T15:04:05+0100", "2006-01-02T15:04:05+01:00"},
      {"2006-01-02 15:04:05", "2006-01-02T15:04:05Z"},  // ISO without zone
      {"2006-01-02T15:04", "2006-01-02T15:04:00Z"},
      {"2006-01-02", "2006-01-02T00:00:00Z"},
      {"", ""},
      {"yesterday", ""},
      {"2006-13-02T00:00:00Z", ""},
      {"Mon, 31 Feb 2006 10:00:00 GMT", ""},
      {"Mon, 02 Foo 2006 15:04:05 GMT", ""},
      {"Mon, 02 Jan 2006 25:04:05 GMT", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseFeedDate(c.text);
    // A failed parse prints as "", so the invalid rows (month 13, 31 February, an unknown month,
    // hour 25) assert that no date is returned at all, not a clamped one.
    EXPECT_EQ(got ? got->Format() : "", c.want);
  }
}

TEST(FeedsAddress, ClassifiesAddressesThatAreNotOnThePublicInternet) {
  struct Case {
    std::string address;
    std::string want;  // "" for public
  };
  // The ranges are probed at their edges. 172.16 to 172.31 and 100.64 to 100.127 are private,
  // while the next address is public. fe80 to febf is link-local but fec0 is not. IPv4-mapped IPv6
  // addresses take the class of their IPv4 part.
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
    // The address is stored as a real sockaddr_in or sockaddr_in6 with its family set, inside a
    // sockaddr_storage. ClassifyAddress takes the generic pointer and a length, in the same form a
    // socket call returns them.
    sockaddr_storage storage{};
    socklen_t len = 0;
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
    EXPECT_EQ(net::ClassifyAddress(addr, len).value_or(""), c.want);
    // The text must round-trip, so mapped addresses must print in the same "::ffff:a.b.c.d" form
    // that inet_pton read.
    EXPECT_EQ(net::AddressText(addr, len), c.address);
  }
}

}  // namespace
}  // namespace kivod::feeds

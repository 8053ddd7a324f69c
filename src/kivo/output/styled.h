#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace output {

// Text bound for the terminal. Text joins it only through base::Visible, so that its control
// and bidirectional characters are shown rather than obeyed; escape sequences join it only
// through the program's own styling (the colour functions of output.h) and Control. Every
// write of the program takes one, which makes that the one rule for all that it prints.
class Styled {
 public:
  Styled() = default;
  // Text from anywhere, made visible. Implicit, so that plain text reads as plain text.
  Styled(std::string_view text);  // NOLINT(google-explicit-constructor)
  Styled(const std::string& text) : Styled(std::string_view(text)) {}  // NOLINT
  Styled(const char* text) : Styled(std::string_view(text)) {}         // NOLINT

  // The program's own control sequence (a carriage return, an erasure, an SGR), kept as it
  // is. Never given text from outside.
  static Styled Control(std::string_view sequence);

  Styled& operator+=(const Styled& more) {
    bytes_ += more.bytes_;
    return *this;
  }
  friend Styled operator+(Styled a, const Styled& b) {
    a += b;
    return a;
  }
  friend bool operator==(const Styled&, const Styled&) = default;
  // Compares with the bytes given as they are, not made visible first.
  template <typename T>
  requires std::is_convertible_v<const T&, std::string_view>
  friend bool operator==(const Styled& a, const T& b) { return a.bytes_ == std::string_view(b); }
  // Its bytes, for test failure messages.
  friend void PrintTo(const Styled& s, std::ostream* os);

  // What the terminal receives.
  const std::string& Bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }

 private:
  std::string bytes_;
};

namespace detail {

// A piece of Styled text as fmt sees it; only Format hands these to fmt.
struct Piece {
  std::string_view bytes;
};

template <typename T>
inline constexpr bool kIsText =
    std::is_same_v<std::decay_t<T>, Styled> || std::is_convertible_v<const T&, std::string_view>;

// What an argument of Format becomes for fmt: text a Piece, anything else itself.
template <typename T>
using PieceOf = std::conditional_t<kIsText<T>, Piece, const T&>;

// Keeps an argument alive as fmt needs it: text as Styled (other text made visible), anything
// else by reference.
template <typename T, bool = kIsText<T>>
struct hold {
  const T& v;
  const T& get() const { return v; }
};
template <typename T>
struct hold<T, true> {
  Styled s;
  explicit hold(const T& v) {
    if constexpr (std::is_same_v<std::decay_t<T>, Styled>) {
      s = v;
    } else {
      s = Styled(std::string_view(v));
    }
  }
  Piece get() const { return {s.Bytes()}; }
};

}  // namespace detail

// fmt's formatting where the format string is the program's own and each text argument is
// Styled (kept) or plain text (made visible); numbers and the like format as fmt formats them.
template <typename... Args>
Styled Format(fmt::format_string<detail::PieceOf<Args>...> format, const Args&... args) {
  // Every piece is Styled by now, so the result holds only the program's own escapes.
  return Styled::Control(fmt::format(format, detail::hold<Args>{args}.get()...));
}

}  // namespace output

template <>
struct fmt::formatter<output::detail::Piece> : fmt::formatter<fmt::string_view> {
  template <typename FormatContext>
  auto format(const output::detail::Piece& p, FormatContext& ctx) const {
    return fmt::formatter<fmt::string_view>::format(
        fmt::string_view(p.bytes.data(), p.bytes.size()), ctx);
  }
};

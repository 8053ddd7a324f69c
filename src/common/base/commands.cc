/*
 * Renders a command table's flags and forms as help listings and roff manual entries, and locates
 * a command's sub-word. Help and manual share flagSpec and flagHelp, so both describe each flag
 * alike.
 */
#include "base/commands.h"

namespace base {
namespace {

// A flag as a listing names it: its spelling and the type of its value ("--limit int").
std::string flagSpec(const FlagDecl& f) {
  std::string spec = FlagSpelling(f.name);
  if (const std::string type = TypeName(f); !type.empty()) {
    spec += " " + type;
  }
  return spec;
}

// What a listing says of a flag: its help and any default.
std::string flagHelp(const FlagDecl& f) {
  std::string help = f.help;
  if (const std::string def = DefaultText(f); !def.empty()) {
    help += " (default " + def + ")";
  }
  return help;
}

}  // namespace

std::string FlagSpelling(std::string_view name) {
  // One-character names take a single dash: "u" gives "-u", while "limit" gives "--limit".
  return (name.size() == 1 ? "-" : "--") + std::string(name);
}

std::string FlagListing(const FlagSetDecl& decl) {
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  // The first pass measures the widest left column so that the second pass can pad every row to
  // it.
  for (const auto& f : decl.flags) {
    std::string left = flagSpec(f);
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), flagHelp(f));
  }
  std::string out;
  for (const auto& [left, right] : rows) {
    // Help starts two spaces past the widest spec: with widths 8 and 12, the 8-wide spec gets 12 -
    // 8 + 2 = 6 spaces.
    out += "  " + left + std::string(width - left.size() + 2, ' ') + right + "\n";
  }
  return out;
}

std::string RoffEscape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Roff reads a line starting with "." or "'" as a request; the zero-width \& placed before it
    // keeps it as text.
    if ((c == '.' || c == '\'') && (i == 0 || text[i - 1] == '\n')) {
      out += "\\&";
    }
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string OneLine(std::string_view synopsis) {
  std::string out;
  for (size_t i = 0; i < synopsis.size(); ++i) {
    if (synopsis[i] != '\n') {
      out += synopsis[i];
      continue;
    }
    // Only spaces are swallowed here; a tab after the break stays in the output.
    while (i + 1 < synopsis.size() && synopsis[i + 1] == ' ') {
      ++i;
    }
    out += ' ';
  }
  return out;
}

std::string AboutText(std::string_view about, std::string_view summary,
                      const std::vector<std::string_view>& more) {
  if (!about.empty()) {
    return std::string(about);
  }
  std::string text(summary);
  for (std::string_view line : more) {
    text += text.empty() ? "" : " ";
    text += line;
  }
  return text;
}

size_t SubWordAt(const std::vector<std::string>& words, const FlagSetDecl* decl, bool flagsFirst) {
  if (!flagsFirst) {
    // Without flagsFirst the sub-word sits right after the command word, or at 0 when words is
    // empty, which equals its size and so means none.
    return std::min<size_t>(1, words.size());
  }
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // "--" ends the flags, so the sub-word position is the word after it.
    if (w == "--") {
      return i + 1;
    }
    // A lone "-" counts as a word, not a flag.
    if (!w.starts_with("-") || w == "-") {
      return i;
    }
    const std::string_view name = std::string_view(w).substr(w.starts_with("--") ? 2 : 1);
    // A flag written "--name=value" carries its own value, and with no decl no flag is known to
    // take one, so nothing is skipped.
    if (decl == nullptr || name.find('=') != std::string_view::npos) {
      continue;
    }
    for (const auto& f : decl->flags) {
      if (f.name == name && TakesValue(f) && i + 1 < words.size()) {
        ++i;  // the flag's value
        break;
      }
    }
  }
  return words.size();
}

std::string ManPageForm(const std::string& program, std::string_view synopsis,
                        const std::string& about, const FlagSetDecl* flags) {
  std::string out = ".TP\n.B " + program + " " + RoffEscape(OneLine(synopsis)) + "\n";
  if (!about.empty()) {
    out += RoffEscape(about) + "\n";
  }
  if (flags == nullptr) {
    return out;
  }
  for (const auto& f : flags->flags) {
    out += ".RS\n.TP\n.B " + RoffEscape(flagSpec(f)) + "\n" + RoffEscape(flagHelp(f)) + "\n.RE\n";
  }
  return out;
}

}  // namespace base

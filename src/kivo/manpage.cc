/*
 * Writes kivo's manual page in roff by hand: header, name and synopsis, then one .TP entry per
 * sub-command of Commands() with its flags nested in .RS/.RE blocks, then a fixed global-flags
 * list and a see-also line. Every piece of text taken from the command tables goes through
 * roffEscape, so backslashes, dashes and a leading control character print literally.
 */
#include "kivo/manpage.h"

#include "base/build_info.h"
#include "base/flags.h"
#include "kivo/commands.h"

namespace kivo {

std::string roffEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      // \e is roff's printable backslash; a bare backslash would start an escape sequence.
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A line opening with '.' or '\'' would be read as a roff request; the zero-width \& in front
  // keeps it text.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

std::string ManPage() {
  std::string out;
  out += ".TH KIVO 1 \"\" \"kivo " + std::string(base::build::kVersion) + "\" \"User Commands\"\n";
  out += ".SH NAME\nkivo \\- terminal client for kivocloud\n";
  out += ".SH SYNOPSIS\n.B kivo\n.I command\n[\\fIflags\\fR]\n";
  out += ".SH COMMANDS\n";
  for (const auto& c : Commands()) {
    for (const auto& sub : c.subs) {
      out += ".TP\n.B kivo " + roffEscape(sub.synopsis) + "\n";
      // A non-empty about is used alone; otherwise the description gets each 'more' paragraph
      // appended, separated by single spaces.
      std::string about(sub.about.empty() ? sub.description : sub.about);
      if (sub.about.empty()) {
        for (std::string_view more : sub.more) {
          about += (about.empty() ? "" : " ") + std::string(more);
        }
      }
      if (!about.empty()) {
        out += roffEscape(about) + "\n";
      }
      // Sub-commands without a flag set get no nested flag list.
      if (sub.flags == nullptr) {
        continue;
      }
      for (const auto& f : sub.flags->flags) {
        std::string spec = flagSpelling(f.name);
        if (const std::string type = base::TypeName(f); !type.empty()) {
          spec += " " + type;
        }
        std::string help = f.help;
        if (const std::string def = base::DefaultText(f); !def.empty()) {
          // An empty DefaultText adds nothing, so flags without a default show only their help.
          help += " (default " + def + ")";
        }
        out += ".RS\n.TP\n.B " + roffEscape(spec) + "\n" + roffEscape(help) + "\n.RE\n";
      }
    }
  }
  out += ".SH GLOBAL FLAGS\n";
  // The global flags are a fixed list here, each written as a .TP entry like the commands.
  for (const auto& [flag, help] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"--json", "emit raw JSON instead of human-readable output"},
           {"--plain", "print a static list instead of the interactive browser"},
           {"--no-color", "disable ANSI color"},
           {"--no-pager", "don't pipe output through less (or $PAGER)"},
           {"-v, --version", "print version and exit"},
           {"-h, --help", "show the help, or a command's usage after its words"}}) {
    out += ".TP\n.B " + roffEscape(flag) + "\n" + roffEscape(help) + "\n";
  }
  out += ".SH SEE ALSO\n.BR kivod (1)\n";
  return out;
}

}  // namespace kivo

/*
 * Builds kivo's manual page by filling a base::ManPageText with name, title, synopsis and a
 * global-flags section, then letting base::ManPage render it together with the command table.
 */
#include "entry/manpage.h"

#include "base/build_info.h"
#include "base/commands.h"
#include "entry/commands.h"

namespace kivo {

std::string ManPage() {
  base::ManPageText text;
  text.program = "kivo";
  text.title = "kivo " + std::string(base::build::kVersion);
  text.name = "terminal client for kivocloud";
  text.synopsis = ".B kivo\n.I command\n[\\fIflags\\fR]\n";
  text.after = ".SH GLOBAL FLAGS\n";
  for (const GlobalFlag& f : kGlobalFlags) {
    // A flag's manual text is used when present, its short help otherwise.
    text.after += ".TP\n.B " + base::RoffEscape(f.spelling) + "\n" +
                  base::RoffEscape(f.manual.empty() ? f.help : f.manual) + "\n";
  }
  text.after += ".SH SEE ALSO\n.BR kivod (1)\n";
  return base::ManPage(text, Commands());
}

}  // namespace kivo

// The manual pages written at build time from the command tables.
#include "entry/manpage.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/commands.h"
#include "entry/commands.h"
#include "kivod/cli/commands.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

TEST(ManPage, NamesEveryCommandOfTheTableAndRendersCleanly) {
  const std::string page = testsupport::ReadFile(KIVO_DOCS_DIR "/kivo.1");
  for (const auto& c : kivo::Commands()) {
    for (const auto& form : c.forms) {
      SCOPED_TRACE(form.synopsis);
      EXPECT_NE(page.find(".B kivo " + base::RoffEscape(form.synopsis) + "\n"), std::string::npos);
    }
  }
  const std::string kivod_page = testsupport::ReadFile(KIVO_DOCS_DIR "/kivod.1");
  for (const auto& c : kivod::Commands()) {
    for (const auto& form : c.forms) {
      SCOPED_TRACE(form.synopsis);
      // A synopsis continued on indented lines stands on one line in the manual.
      const std::string line =
          std::regex_replace(std::string(form.synopsis), std::regex("\n +"), " ");
      const size_t at = kivod_page.find(".TP\n.B kivod " + base::RoffEscape(line) + "\n");
      ASSERT_NE(at, std::string::npos);
      // The form's entry, up to the next one, lists each of its flags.
      const std::string entry =
          kivod_page.substr(at, kivod_page.find("\n.TP\n.B kivod ", at + 1) - at);
      if (form.flags != nullptr) {
        for (const auto& f : form.flags->flags) {
          // The spelling, then its type or the end of the line.
          const std::string flag = "\n.B " + base::RoffEscape(base::FlagSpelling(f.name));
          EXPECT_TRUE(entry.find(flag + " ") != std::string::npos ||
                      entry.find(flag + "\n") != std::string::npos)
              << f.name;
        }
      }
    }
  }
  for (const char* name : {"kivo.1", "kivod.1"}) {
    SCOPED_TRACE(name);
    testsupport::ProcOptions opts;
    // -ww: every warning groff has, so that a bad request or escape shows on standard error.
    opts.args = {"/usr/bin/groff", "-man", "-Tutf8", "-ww", std::string(KIVO_DOCS_DIR "/") + name};
    const testsupport::ProcResult r = testsupport::Run(opts);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("kivocloud"), std::string::npos) << r.out;
  }
}

}  // namespace

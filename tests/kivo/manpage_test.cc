// The manual pages written at build time from the command tables.
#include "kivo/manpage.h"

#include <gtest/gtest.h>

#include "kivo/commands.h"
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
  for (const char* command : {"kivod serve", "kivod user add", "kivod user list",
                              "kivod user remove", "kivod user passwd", "kivod backup"}) {
    EXPECT_NE(kivod_page.find(".PP\n" + base::RoffEscape(command) + " "), std::string::npos)
        << command;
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

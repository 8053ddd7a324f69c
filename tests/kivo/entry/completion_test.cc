// Shell completion from the outside: each shell sources the script that "kivo completion"
// prints and completes through the real kivo binary, with tag slugs from the local cache.
#include <gtest/gtest.h>

#include "base/json.h"
#include "cache/cache.h"
#include "config/config.h"
#include "domain/tag.h"
#include "support/env.h"
#include "support/fake_server.h"
#include "support/proc.h"
#include "support/tempdir.h"

namespace {

using testsupport::ProcOptions;
using testsupport::ProcResult;

class Completion : public testing::Test {
 protected:
  // A signed-in configuration pointing at a recording server, and a cached tag list.
  void SetUp() override {
    config::File cfg;
    cfg.Server = server_.URL();
    cfg.AccessToken = "access";
    cfg.RefreshToken = "refresh";
    cfg.User.id = 7;
    cfg.User.username = "ann";
    testsupport::WriteFile(dir_.Join("config.json"), config::Encode(cfg), 0600);
    base::Json tags = base::Json::array();
    for (const char* slug : {"work", "work/proj", "home"}) {
      domain::Tag t;
      t.id = static_cast<int64_t>(tags.size()) + 1;
      t.name = slug;
      t.slug = slug;
      tags.push_back(t.ToJSON());
    }
    testsupport::EnvGuard cache("XDG_CACHE_HOME", dir_.Join("cache").c_str());
    cache::Put(server_.URL(), 7, "tags", tags);
  }

  // Runs script under shell after sourcing kivo's completion script for it.
  ProcResult shell(const std::string& name, const std::string& script) {
    ProcOptions gen;
    gen.args = {testsupport::KivoBinary(), "completion", name};
    const ProcResult printed = testsupport::Run(gen);
    EXPECT_EQ(printed.status, 0) << printed.err;
    const std::string file = dir_.Join("kivo." + name);
    testsupport::WriteFile(file, printed.out);

    const std::string bin = testsupport::KivoBinary();
    const std::string path = bin.substr(0, bin.rfind('/')) + ":/usr/bin:/bin";
    ProcOptions opts;
    opts.args = {"/usr/bin/" + name, "-c", "source " + file + "\n" + script};
    opts.env = {{"HOME", dir_.Path()},
                {"PATH", path},
                {"KIVO_CONFIG", dir_.Join("config.json")},
                {"XDG_CONFIG_HOME", std::nullopt},
                {"XDG_CACHE_HOME", dir_.Join("cache")},
                {"XDG_DATA_HOME", dir_.Join("data")},
                {"KIVO_SERVER", std::nullopt},
                {"KIVO_NO_CACHE", std::nullopt},
                {"ZDOTDIR", dir_.Path()}};
    return testsupport::Run(opts);
  }

  std::string bash(const std::vector<std::string>& words) {
    std::string arr;
    for (const auto& w : words) {
      arr += " '" + w + "'";
    }
    const ProcResult r =
        shell("bash", "COMP_WORDS=(kivo" + arr + ")\nCOMP_CWORD=" + std::to_string(words.size()) +
                          "\n_kivo\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  testsupport::FakeServer server_;
  testsupport::TempDir dir_;
};

TEST_F(Completion, BashCompletesCommandsSubCommandsFlagsAndCachedTags) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  const Case cases[] = {
      {{"ta"}, "tags\n"},
      {{"tags", "re"}, "rename\n"},
      {{"todos", "--ta"}, "--tag\n"},
      {{"auth", "login", "-"},
       "--server\n-u\n-p\n--json\n--plain\n--no-color\n--no-pager\n--help\n"},
      {{"todos", "--tag", "wo"}, "work\nwork/proj\n"},
      {{"kb", "add", "T", "--tag", "home,w"}, "home,work\nhome,work/proj\n"},
      {{"tags", "rm", "h"}, "home\n"},
      {{"tags", "create", "x", "--parent", ""}, "home\nwork\nwork/proj\n"},
      {{"capture", "buy", "milk", "#h"}, "#home\n"},
      {{"--json", "feeds", "sa"}, "saved\n"},
      {{"completion", "f"}, "fish\n"},
      {{"todos", "--limit", ""}, "\n"},  // a value that names no tag: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(bash(c.words), c.want);
  }
  // Completing reads the cache only: the service hears nothing.
  EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST_F(Completion, FishCompletesThroughKivo) {
  const ProcResult r = shell("fish", "complete -C 'kivo ta'\ncomplete -C 'kivo todos --tag w'\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tags\nwork\nwork/proj\n");
  EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST_F(Completion, ZshFunctionHandsKivosCandidatesToCompadd) {
  // The completion system proper needs a terminal; its compadd is replaced by one that prints
  // what it is given, and the function runs with the words and cursor the system would set.
  const ProcResult r = shell("zsh",
                             "compadd() { print -l -- \"${@[3,-1]}\" }\n"
                             "words=(kivo tags rm w) CURRENT=4 _kivo\n"
                             "words=(kivo wo) CURRENT=2 _kivo\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "work\nwork/proj\nwords\n");
}

}  // namespace

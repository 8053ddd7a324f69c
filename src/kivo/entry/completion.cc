/*
 * Answers shell completion for kivo. Complete drops the global flags from the typed words, asks
 * candidates for every word that could stand at the cursor, and keeps those that begin with the
 * current word, without duplicates. Candidates come from the command table (command words, form
 * words and flags), from the tag slugs in the local cache, and from the fixed shell names.
 * CompletionScript returns the bash, zsh and fish glue, each of which passes the words after
 * "kivo" up to the cursor to "kivo __complete". Completion is the command form that prints that
 * glue.
 */
#include "entry/completion.h"

#include <algorithm>
#include <chrono>

#include "base/flags.h"
#include "base/json.h"
#include "cache/cache.h"
#include "client/client.h"
#include "config/config.h"
#include "domain/tag.h"
#include "entry/commands.h"
#include "output/output.h"

namespace kivo {
namespace {

// The global flags that may stand anywhere.
std::vector<std::string> anywhereFlags() {
  std::vector<std::string> out;
  for (const GlobalFlag& f : kGlobalFlags) {
    if (f.anywhere) {
      out.emplace_back(f.spelling);
    }
  }
  return out;
}

// Flags that name tags take slugs: a comma-separated list for --tag, one tag for --parent.
bool takesTag(std::string_view flag) {
  return flag == "tag" || flag == "parent";
}

// The slugs of the tag list the client cached, whatever its age; none without a cache.
// Only the server and the user are taken from the configuration: the tokens are dropped
// unread, and nothing is sent.
std::vector<std::string> cachedSlugs() {
  // A configuration that fails to load yields no slugs rather than an error, so completion stays
  // quiet.
  auto cfg = config::Load();
  if (!cfg) {
    return {};
  }
  cfg->AccessToken.clear();
  cfg->RefreshToken.clear();
  const client::Client c(std::move(*cfg));
  // Looked up by server, user id and the key "tags". A maximum age of a century accepts any cached
  // copy.
  auto cached = cache::Get(c.Server(), c.User().id, "tags", std::chrono::hours(24 * 365 * 100));
  if (!cached) {
    return {};
  }
  auto tags = base::DecodeList<domain::Tag>(*cached);
  if (!tags) {
    return {};
  }
  std::vector<std::string> slugs;
  for (const auto& t : *tags) {
    slugs.push_back(t.slug);
  }
  std::sort(slugs.begin(), slugs.end());
  return slugs;
}

// The slugs completing cur, after the part of a comma-separated list already typed.
std::vector<std::string> slugCandidates(const std::string& cur) {
  // For example, cur "work,ho" keeps "work," in front of each slug, and Complete's prefix filter
  // then leaves the ones that begin with "work,ho".
  const size_t comma = cur.rfind(',');
  const std::string done = comma == std::string::npos ? "" : cur.substr(0, comma + 1);
  std::vector<std::string> out;
  for (const auto& slug : cachedSlugs()) {
    out.push_back(done + slug);
  }
  return out;
}

// The hashtags completing cur in capture text: a nested slug's "/" is written ":".
std::vector<std::string> hashtagCandidates() {
  std::vector<std::string> out;
  for (std::string slug : cachedSlugs()) {
    std::replace(slug.begin(), slug.end(), '/', ':');
    out.push_back("#" + slug);
  }
  return out;
}

// The declaration whose name matches the word once one or two leading dashes are removed. Yields
// null for non-flags or for forms without flags.
const base::FlagDecl* flagNamed(const Form* sub, std::string_view word) {
  if (sub == nullptr || sub->flags == nullptr || !word.starts_with("-")) {
    return nullptr;
  }
  word.remove_prefix(word.starts_with("--") ? 2 : 1);
  for (const auto& f : sub->flags->flags) {
    if (f.name == word) {
      return &f;
    }
  }
  return nullptr;
}

std::vector<std::string> flagCandidates(const Form* sub) {
  std::vector<std::string> out;
  if (sub != nullptr && sub->flags != nullptr) {
    for (const auto& f : sub->flags->flags) {
      out.push_back(base::FlagSpelling(f.name));
    }
  }
  const std::vector<std::string> global = anywhereFlags();
  out.insert(out.end(), global.begin(), global.end());
  out.push_back("--help");
  return out;
}

// words ends with the word under the cursor, which may be empty. At the first position the
// candidates are the command words plus "help", or the anywhere global flags when the word begins
// with a dash.
std::vector<std::string> candidates(const std::vector<std::string>& words) {
  const std::string& cur = words.back();
  if (words.size() == 1) {
    if (cur.starts_with("-")) {
      return anywhereFlags();
    }
    std::vector<std::string> out = {"help"};
    for (const auto& c : Commands()) {
      out.emplace_back(c.words.front());
    }
    return out;
  }
  if (words[0] == "completion") {
    return words.size() == 2 ? std::vector<std::string>{"bash", "zsh", "fish"}
                             : std::vector<std::string>{};
  }
  const Command* c = findCommand(words[0]);
  if (c == nullptr) {
    return {};
  }
  // The sub-command as chosen by the words before the cursor.
  const std::vector<std::string> before(words.begin(), words.end() - 1);
  const Form* sub = base::ChooseForm(*c, before).form;
  // When the previous word is a flag that takes a value, only tag slugs are offered (for --tag or
  // --parent) and nothing else, neither flags nor sub-commands.
  if (const base::FlagDecl* f = flagNamed(sub, before.back());
      f != nullptr && base::TakesValue(*f)) {
    return takesTag(f->name) ? slugCandidates(cur) : std::vector<std::string>{};
  }
  if (cur.starts_with("-")) {
    return flagCandidates(sub);
  }
  std::vector<std::string> out;
  // At the second word, every word of every form is offered as a sub-command.
  if (words.size() == 2) {
    for (const auto& f : c->forms) {
      out.insert(out.end(), f.words.begin(), f.words.end());
    }
  }
  // Operand candidates appear only past the sub-command word, or when the chosen form has no
  // words, as with capture. For example, "tags rename wo" offers slugs, and "capture buy #ho"
  // offers hashtags.
  if (sub != nullptr && (words.size() > 2 || sub->words.empty())) {
    if (sub->extra.operand == Operand::kTag && words.size() > 2) {
      return slugCandidates(cur);
    }
    if (sub->extra.operand == Operand::kCapture && cur.starts_with("#")) {
      return hashtagCandidates();
    }
  }
  return out;
}

constexpr std::string_view kBash = R"sh(# bash completion for kivo
_kivo() {
  local IFS=$'\n'
  COMPREPLY=($(kivo __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null))
}
complete -o default -F _kivo kivo
)sh";

constexpr std::string_view kZsh = R"sh(#compdef kivo
# zsh completion for kivo
_kivo() {
  local -a candidates
  candidates=(${(f)"$(kivo __complete "${(@)words[2,CURRENT]}" 2>/dev/null)"})
  (( ${#candidates} )) && compadd -Q -- "${candidates[@]}"
}
if [[ $funcstack[1] == _kivo ]]; then
  _kivo "$@"
else
  compdef _kivo kivo 2>/dev/null
fi
)sh";

constexpr std::string_view kFish = R"sh(# fish completion for kivo
function __kivo_complete
    set -l words (commandline -opc)
    set -e words[1]
    set -l cur (commandline -ct)
    kivo __complete $words "$cur" 2>/dev/null
end
complete -c kivo -f -a '(__kivo_complete)'
)sh";

}  // namespace

std::optional<std::string> CompletionScript(const std::string& shell) {
  if (shell == "bash") {
    return std::string(kBash);
  }
  if (shell == "zsh") {
    return std::string(kZsh);
  }
  if (shell == "fish") {
    return std::string(kFish);
  }
  return std::nullopt;
}

std::vector<std::string> Complete(const std::vector<std::string>& words) {
  const std::vector<std::string> globalFlags = anywhereFlags();
  std::vector<std::string> typed;
  for (size_t i = 0; i < words.size(); ++i) {
    // Global flags may stand anywhere and choose nothing; the word at the cursor stays.
    const bool global =
        std::find(globalFlags.begin(), globalFlags.end(), words[i]) != globalFlags.end();
    if (!global || i + 1 == words.size()) {
      typed.push_back(words[i]);
    }
  }
  if (typed.empty()) {
    typed.emplace_back();
  }
  std::vector<std::string> out;
  for (auto& c : candidates(typed)) {
    if (c.starts_with(typed.back()) && std::find(out.begin(), out.end(), c) == out.end()) {
      out.push_back(std::move(c));
    }
  }
  return out;
}

// A missing or unknown shell returns the usage error. The script is printed through output::Out
// only when the reply is carried out.
base::Result<cmd::Reply> Completion(const cmd::Call& call) {
  const std::string shell = call.words.empty() ? "" : call.words[0];
  auto script = CompletionScript(shell);
  if (!script) {
    return base::Error("usage: kivo completion bash|zsh|fish");
  }
  return cmd::TextReply([script = *script] { output::Out(script); });
}

}  // namespace kivo

/*
 * Answers the four operations by asking a chat-completions server and hands any call whose
 * exchange fails or whose answer does not pass checks to a fallback model. Each operation builds a
 * Kind (system prompt and JSON schema), ask posts it through net::Fetch and parses the content of
 * the first choice as a JSON object, and a valid* function checks, trims and caps that object into
 * the domain result. Two atomics are shared by concurrent calls: the number of exchanges under
 * way, capped by max_in_flight, and a flag that turns later requests to the json_object format
 * once the server refuses json_schema.
 */
#include "kivod/engine/llm_remote.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "kivod/engine/explain.h"
#include "kivod/net/fetch.h"

namespace kivod {
namespace {

// ChatCompletionsURL appends this to the configured URL's path unless the path already ends with
// it.
constexpr std::string_view kEndpoint = "/chat/completions";
// Deeper answers are no record of ours; the limit keeps a hostile answer from nesting without
// end.
constexpr int kMaxAnswerDepth = 16;
// What is kept of a longer answer: more than a learner reads, and the offline limits' order.
constexpr size_t kMaxMeanings = 6;
constexpr size_t kMaxCollocations = 5;
constexpr size_t kMaxRelatedWords = 10;
constexpr size_t kMaxExamples = 5;
// A string member longer than this (in code points) is a model rambling, not an answer.
constexpr size_t kMaxFieldLen = 2000;
// Behavior results get a far longer limit than other fields; validBehavior applies it.
constexpr size_t kMaxBehaviorLen = 20000;
// Cap on the error text that fellBack writes to the log.
constexpr size_t kMaxReasonLen = 200;

// Lets a unique_ptr own a CURLU handle, so ChatCompletionsURL frees it on every return path.
struct URLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A part of a parsed URL, or "" when it has none.
std::string urlPart(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  // A failed call and a part that is absent both give ""; a string libcurl allocated is copied and
  // then released with curl_free.
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK || text == nullptr) {
    return {};
  }
  std::string out = text;
  curl_free(text);
  return out;
}

// The transfer limits of the model's exchanges. The server's address is the operator's setting
// and redirects are not followed (the request and its key go to this host only), so it may be
// on this machine or the local network; it may be reached through the environment's proxy.
net::FetchLimits limitsOf(const RemoteModelOptions& o) {
  net::FetchLimits l;
  l.allow_private = true;
  l.environment_proxy = true;
  l.connect_timeout = o.connect_timeout;
  l.total_timeout = o.timeout;
  // max_answer_bytes bounds how much of the server's body is read.
  l.max_bytes = o.max_answer_bytes;
  l.max_redirects = 0;
  return l;
}

// The object a model answered, with code fences and a leading reasoning block taken off.
std::string_view answerText(std::string_view content) {
  content = base::TrimSpace(content);
  // An unclosed reasoning block leaves nothing behind, so the parse then fails instead of reading
  // the reasoning as the answer.
  if (content.starts_with("<think>")) {
    size_t end = content.find("</think>");
    // The 8 skips the eight characters of "</think>".
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 8);
    content = base::TrimSpace(content);
  }
  // The fence's first line is dropped whole, tag included: "```json\n{\"a\":1}\n```" becomes
  // "{\"a\":1}\n```", then loses the closing fence and is trimmed to "{\"a\":1}".
  if (content.starts_with("```")) {
    size_t nl = content.find('\n');
    content = nl == std::string_view::npos ? std::string_view() : content.substr(nl + 1);
    if (content.ends_with("```")) {
      content.remove_suffix(3);
    }
    content = base::TrimSpace(content);
  }
  return content;
}

// text parsed as a JSON object no deeper than kMaxAnswerDepth, or why not.
base::Result<base::Json> parseObject(std::string_view text, const char* what) {
  // The depth limit goes to the decoder itself; a decode error's message is kept in the returned
  // error.
  auto j = base::Decode(text, kMaxAnswerDepth);
  if (!j) {
    return base::Error(fmt::format("{} is not JSON ({})", what, j.error().Message()));
  }
  if (!j->is_object()) {
    return base::Error(fmt::format("{} is not a JSON object", what));
  }
  return j;
}

std::string trimmed(std::string_view s) {
  return std::string(base::TrimSpace(s));
}

// A string member checked for length; fails naming it.
base::Status checkLength(const std::string& s, const char* name, size_t max = kMaxFieldLen) {
  // Lengths are counted in code points with RuneCount, not bytes, so multi-byte text such as IPA
  // is not cut short by its encoding.
  if (base::RuneCount(s) > max) {
    return base::Error(fmt::format("\"{}\" is longer than {} characters", name, max));
  }
  return base::Ok();
}

// The non-blank items of list, trimmed, without repeats (any ASCII case), at most max.
base::Result<std::vector<std::string>> cleanList(
    const std::optional<std::vector<std::string>>& list, const char* name, size_t max) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  // A missing list counts as an empty one.
  for (const auto& item : list.value_or(std::vector<std::string>{})) {
    std::string t = trimmed(item);
    // Length is checked before the blank and max tests, so an overlong item fails the whole list
    // even when it would have been dropped.
    KIVO_TRY(checkLength(t, name));
    std::string key = t;
    // Repeats are found on a lower-cased copy made byte by byte with std::tolower, so "Run" and
    // "run" collide; the kept item keeps its own case.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Example with max 2: ["a", " A ", "", "b", "c"] gives ["a", "b"]; " A " repeats "a", "" is
    // blank and "c" is past the cap, yet all were length-checked.
    if (!t.empty() && out.size() < max && seen.insert(key).second) {
      out.push_back(std::move(t));
    }
  }
  return out;
}

// Runs before FromJSON so that an answer without the operation's main member, or with it of the
// wrong JSON type, fails with that member named.
base::Status requireMember(const base::Json& j, const char* name, bool array) {
  auto it = j.find(name);
  if (it == j.end() || (array ? !it->is_array() : !it->is_string())) {
    return base::Error(fmt::format("no \"{}\" {}", name, array ? "list" : "text"));
  }
  return base::Ok();
}

// Unlike validWord, nothing is trimmed or capped here: too many ids, an id outside tags, or a
// repeated id rejects the whole answer, and the call goes to the fallback.
base::Result<std::vector<int64_t>> validClassify(const base::Json& j,
                                                 const std::vector<domain::Tag>& tags) {
  KIVO_TRY(requireMember(j, "tag_ids", true));
  KIVO_ASSIGN_OR_RETURN(auto r, domain::ClassifyResult::FromJSON(j));
  std::set<int64_t> known;
  for (const auto& t : tags) {
    known.insert(t.id);
  }
  std::vector<int64_t> ids = r.tag_ids.value_or(std::vector<int64_t>{});
  if (ids.size() > kMaxClassifiedTags) {
    return base::Error(
        fmt::format("{} tag ids, more than the {} allowed", ids.size(), kMaxClassifiedTags));
  }
  std::set<int64_t> seen;
  for (int64_t id : ids) {
    if (known.count(id) == 0) {
      return base::Error(fmt::format("tag id {} is not one of the given tags", id));
    }
    if (!seen.insert(id).second) {
      return base::Error(fmt::format("tag id {} is repeated", id));
    }
  }
  return ids;
}

base::Result<domain::WordResult> validWord(const base::Json& j) {
  KIVO_TRY(requireMember(j, "meanings", true));
  KIVO_ASSIGN_OR_RETURN(auto r, domain::WordResult::FromJSON(j));
  domain::WordResult out;
  // Whatever delimiters the model used, the result is printed between slashes: " [ˈkæt] " becomes
  // "ˈkæt" and then "/ˈkæt/"; an empty pronunciation stays empty.
  out.pronunciation = trimmed(r.pronunciation);
  // The offline model's form, as dictionaries print it: the transcription between slashes.
  if (out.pronunciation.size() >= 2 &&
      ((out.pronunciation.front() == '/' && out.pronunciation.back() == '/') ||
       (out.pronunciation.front() == '[' && out.pronunciation.back() == ']'))) {
    out.pronunciation = trimmed(out.pronunciation.substr(1, out.pronunciation.size() - 2));
  }
  if (!out.pronunciation.empty()) {
    out.pronunciation = "/" + out.pronunciation + "/";
  }
  // Checked after the slashes are added, so the 200 counts them.
  KIVO_TRY(checkLength(out.pronunciation, "pronunciation", 200));
  out.example = trimmed(r.example);
  KIVO_TRY(checkLength(out.example, "example"));
  std::vector<domain::WordMeaning> meanings;
  // Every meaning is checked, even those past the sixth, which are then dropped; one blank
  // definition rejects the whole answer.
  for (const auto& m : r.meanings.value_or(std::vector<domain::WordMeaning>{})) {
    domain::WordMeaning clean{trimmed(m.part_of_speech), trimmed(m.definition)};
    if (clean.definition.empty()) {
      return base::Error("a meaning without a definition");
    }
    KIVO_TRY(checkLength(clean.part_of_speech, "part_of_speech", 40));
    KIVO_TRY(checkLength(clean.definition, "definition"));
    if (meanings.size() < kMaxMeanings) {
      meanings.push_back(std::move(clean));
    }
  }
  out.meanings = std::move(meanings);
  // Each related-word list is cleaned under its own name and cap; the first list that fails
  // returns its error.
  for (auto [name, from, to, max] :
       {std::tuple{"collocations", &r.collocations, &out.collocations, kMaxCollocations},
        std::tuple{"synonyms", &r.synonyms, &out.synonyms, kMaxRelatedWords},
        std::tuple{"antonyms", &r.antonyms, &out.antonyms, kMaxRelatedWords}}) {
    KIVO_ASSIGN_OR_RETURN(auto list, cleanList(*from, name, max));
    *to = std::move(list);
  }
  return out;
}

base::Result<domain::GrammarResult> validGrammar(const base::Json& j) {
  KIVO_TRY(requireMember(j, "explanation", false));
  KIVO_ASSIGN_OR_RETURN(auto r, domain::GrammarResult::FromJSON(j));
  domain::GrammarResult out;
  out.structure_name = trimmed(r.structure_name);
  out.explanation = trimmed(r.explanation);
  // Only the explanation must be non-blank; structure_name may stay empty, as the prompt allows.
  if (out.explanation.empty()) {
    return base::Error("an empty explanation");
  }
  KIVO_TRY(checkLength(out.structure_name, "structure_name", 200));
  KIVO_TRY(checkLength(out.explanation, "explanation"));
  KIVO_ASSIGN_OR_RETURN(auto examples, cleanList(r.examples, "examples", kMaxExamples));
  out.examples = std::move(examples);
  return out;
}

base::Result<std::string> validBehavior(const base::Json& j) {
  KIVO_TRY(requireMember(j, "result", false));
  KIVO_ASSIGN_OR_RETURN(auto r, domain::BehaviorResult::FromJSON(j));
  // The result is trimmed before the blank and length checks, so surrounding whitespace never
  // counts toward kMaxBehaviorLen.
  std::string text = trimmed(r.result);
  if (text.empty()) {
    return base::Error("an empty result");
  }
  KIVO_TRY(checkLength(text, "result", kMaxBehaviorLen));
  return text;
}

// The JSON schema of an object whose members are all required and no others allowed.
base::Json objectSchema(base::Json properties) {
  base::Json required = base::Json::array();
  // Each property key goes into required, so the schema makes every member present, as the prompts
  // also say.
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    required.push_back(it.key());
  }
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", std::move(required)},
          {"additionalProperties", false}};
}

base::Json stringSchema() {
  return {{"type", "string"}};
}

base::Json listSchema(base::Json items) {
  return {{"type", "array"}, {"items", std::move(items)}};
}

// One kind of request: its name in the log, its prompt and the shape of its answer.
struct Kind {
  // Name used in fellBack's log line.
  const char* log_name;
  // The name sent with the schema when requestBody asks for json_schema.
  const char* schema_name;
  std::string system;
  base::Json schema;
};

// The prompt's "at most 5" is kMaxClassifiedTags written out; validClassify rejects anything past
// that constant, so the two must change together.
Kind classifyKind() {
  return {"classify", "tag_choice",
          "You file notes in a personal notebook. The user gives a note's text and the tags of "
          "the notebook (id, slug and name; a slug with a slash is a tag below another). Choose "
          "the tags whose subject the note is clearly about, most specific first, at most 5, "
          "none when no tag clearly fits. Answer with one JSON object with one member, "
          "\"tag_ids\": the chosen tags' ids, taken from the given tags only, each once.",
          objectSchema({{"tag_ids", listSchema({{"type", "integer"}})}})};
}

// Only the accent varies between calls: it is formatted into the prompt, which asks for IPA
// without slashes that validWord then adds.
Kind wordKind(Accent accent) {
  const char* english = accent == Accent::kAmerican ? "General American" : "British (RP)";
  return {
      "word lookup", "word_result",
      fmt::format(
          "You are the dictionary of a vocabulary notebook for learners of English. The user "
          "gives a word or short phrase. Answer with one JSON object with exactly these members: "
          "\"pronunciation\": its pronunciation in {} English as an IPA transcription without "
          "slashes, \"\" when unsure; \"meanings\": its common meanings, at most 6, each an "
          "object with \"part_of_speech\" (noun, verb, adjective, adverb, preposition, "
          "conjunction, pronoun, determiner, interjection or phrase) and \"definition\" (a short "
          "definition a learner understands), an empty list when it is no English word; "
          "\"example\": one natural sentence using it, \"\" when none; \"collocations\": at "
          "most 5 common collocations; \"synonyms\" and \"antonyms\": at most 10 each. Give "
          "only what a teacher would accept: leave a member empty rather than guess.",
          english),
      objectSchema({{"pronunciation", stringSchema()},
                    {"meanings", listSchema(objectSchema({{"part_of_speech", stringSchema()},
                                                          {"definition", stringSchema()}}))},
                    {"example", stringSchema()},
                    {"collocations", listSchema(stringSchema())},
                    {"synonyms", listSchema(stringSchema())},
                    {"antonyms", listSchema(stringSchema())}})};
}

// The prompt asks for 2 to 4 examples; validGrammar keeps at most kMaxExamples, so a longer list
// is cut, not rejected.
Kind grammarKind() {
  return {"grammar analysis", "grammar_result",
          "You are the grammar tutor of a notebook for learners of English. The user gives a "
          "sentence. Name the main grammatical structure it shows and explain it. Answer with "
          "one JSON object with exactly these members: \"structure_name\": the structure's name "
          "as a grammar book gives it (such as \"Present perfect continuous\" or \"Second "
          "conditional\"), \"\" when the text shows no clear structure; \"explanation\": a few "
          "plain sentences on how the structure is formed and what it expresses in this "
          "sentence; \"examples\": 2 to 4 further correct sentences with the same structure. "
          "Give only what a teacher would accept.",
          objectSchema({{"structure_name", stringSchema()},
                        {"explanation", stringSchema()},
                        {"examples", listSchema(stringSchema())}})};
}

Kind behaviorKind() {
  return {"tag behavior", "behavior_result",
          "You carry out a tag behavior in a personal notebook: the user gave a tag "
          "instructions, and a note with that tag was just captured. Follow the instructions "
          "for the captured text. Notes from the user's notebook that may help are given; use "
          "them where they matter and never invent notes. Answer with one JSON object with one "
          "member, \"result\": your answer as plain text for a terminal.",
          objectSchema({{"result", stringSchema()}})};
}

// Only title and excerpt are sent; the hits' ids stay out of the prompt.
base::Json hitsJSON(const std::vector<NoteHit>& hits) {
  base::Json out = base::Json::array();
  for (const auto& h : hits) {
    out.push_back({{"title", h.title}, {"excerpt", h.excerpt}});
  }
  return out;
}

// Wraps fallback_: each operation tries the server first and, when ask or validation fails, logs
// the reason and passes the same inputs to fallback_, whose result or error is returned unchanged.
class RemoteModel : public LanguageModel {
 public:
  RemoteModel(RemoteModelOptions options, std::string endpoint,
              std::shared_ptr<LanguageModel> fallback)
      : options_(std::move(options)),
        endpoint_(std::move(endpoint)),
        limits_(limitsOf(options_)),
        fallback_(std::move(fallback)) {}

  // Goes through the fallback, so a chain of remote models ends at the first model that answers
  // without a server.
  LanguageModel& Local() override { return fallback_->Local(); }

  base::Result<std::vector<int64_t>> Classify(const std::string& text,
                                              const std::vector<domain::Tag>& tags) override {
    // With no tags there is nothing to choose from, so the server is not asked and nothing is
    // logged.
    if (tags.empty()) {
      return std::vector<int64_t>{};  // nothing to choose from
    }
    const Kind kind = classifyKind();
    base::Json list = base::Json::array();
    for (const auto& t : tags) {
      list.push_back({{"id", t.id}, {"slug", t.slug}, {"name", t.name}});
    }
    base::Json user = {{"text", text}, {"tags", std::move(list)}};
    // The text and the tag list travel as one compact JSON document in the user message.
    auto answer = ask(kind, dump(user));
    if (answer) {
      auto ids = validClassify(*answer, tags);
      if (ids) {
        return ids;
      }
      // A failed validation joins the failed-exchange path, prefixed "malformed answer: ", so both
      // reach fellBack the same way.
      answer = malformed(ids.error());
    }
    fellBack(kind, answer.error());
    return fallback_->Classify(text, tags);
  }

  base::Result<domain::WordResult> LookupWord(const std::string& word) override {
    const Kind kind = wordKind(options_.accent);
    // Only the text sent to the server is trimmed; the fallback receives the word as given.
    auto answer = ask(kind, trimmed(word));
    if (answer) {
      auto result = validWord(*answer);
      if (result) {
        return result;
      }
      answer = malformed(result.error());
    }
    fellBack(kind, answer.error());
    return fallback_->LookupWord(word);
  }

  base::Result<domain::GrammarResult> AnalyzeGrammar(const std::string& sentence) override {
    const Kind kind = grammarKind();
    auto answer = ask(kind, trimmed(sentence));
    if (answer) {
      auto result = validGrammar(*answer);
      if (result) {
        return result;
      }
      answer = malformed(result.error());
    }
    fellBack(kind, answer.error());
    return fallback_->AnalyzeGrammar(sentence);
  }

  base::Result<BehaviorResult> Explain(const BehaviorTask& task, BehaviorTools& tools) override {
    // The same searches as the offline model's; what they find is the model's context.
    KIVO_ASSIGN_OR_RETURN(auto read, explain::Read(task, tools));
    BehaviorResult out;
    out.tag_slug = task.tag_slug;
    out.tool_calls = read.tool_calls;
    const Kind kind = behaviorKind();
    base::Json user = {{"tag", task.tag_slug},
                       {"instructions", task.instructions},
                       {"captured_text", task.input},
                       {"knowledge_pages", hitsJSON(read.pages)},
                       {"entries", hitsJSON(read.entries)}};
    // The pages and entries from Read go to the server as title and excerpt only.
    auto answer = ask(kind, dump(user));
    if (answer) {
      auto text = validBehavior(*answer);
      if (text) {
        out.result = std::move(*text);
        return out;
      }
      answer = malformed(text.error());
    }
    fellBack(kind, answer.error());
    // The fallback gets the same tools; the offline one runs Read again, so the searches repeat
    // and its tool calls come from that second read.
    return fallback_->Explain(task, tools);
  }

 private:
  static std::string dump(const base::Json& j) {
    // Compact output; invalid UTF-8 in user text is replaced instead of making the dump throw.
    return j.dump(-1, ' ', false, base::Json::error_handler_t::replace);
  }

  static base::Error malformed(const base::Error& why) {
    return base::Error("malformed answer: " + why.Message());
  }

  void fellBack(const Kind& kind, const base::Error& why) const {
    // With no log set, this does nothing; the caller falls back either way.
    if (!options_.log) {
      return;
    }
    // Tabs and newlines become spaces below so that each fallback stays on one log line.
    std::string reason = base::Visible(why.Message());
    for (char& c : reason) {
      if (c == '\n' || c == '\t') {
        c = ' ';
      }
    }
    // The key never reaches the log, whatever a server or libcurl put into an error text.
    if (!options_.api_key.empty()) {
      for (size_t at; (at = reason.find(options_.api_key)) != std::string::npos;) {
        reason.replace(at, options_.api_key.size(), "***");
      }
    }
    options_.log(fmt::format("llm: {} not answered by the model ({}); the offline model answered",
                             kind.log_name, base::Truncate(reason, kMaxReasonLen)));
  }

  // The request body for kind with the user's message; json_schema asks for the answer's
  // exact shape, json_object for any object (the prompt then describes the shape alone).
  std::string requestBody(const Kind& kind, const std::string& user, bool schema) const {
    base::Json format;
    if (schema) {
      format = {
          {"type", "json_schema"},
          {"json_schema", {{"name", kind.schema_name}, {"strict", true}, {"schema", kind.schema}}}};
    } else {
      format = {{"type", "json_object"}};
    }
    // temperature 0 asks for the least varied answer; stream false makes the whole answer arrive
    // as one body that ask can parse.
    base::Json body = {
        {"model", options_.model},
        {"messages",
         {{{"role", "system"}, {"content", kind.system}}, {{"role", "user"}, {"content", user}}}},
        {"response_format", std::move(format)},
        {"temperature", 0},
        {"stream", false}};
    return dump(body);
  }

  // The object the model answered for kind, or why there is none.
  base::Result<base::Json> ask(const Kind& kind, const std::string& user) {
    // Each exchange holds a request thread for as long as the server takes: past the limit, the
    // offline model answers at once rather than one slow server holding every thread.
    if (in_flight_.fetch_add(1) >= options_.max_in_flight) {
      // fetch_add returns the count from before this call: with max_in_flight 4 and four under way
      // it returns 4, so this call undoes its increment and fails.
      in_flight_.fetch_sub(1);
      return base::Error(
          fmt::format("{} requests are already waiting on the server", options_.max_in_flight));
    }
    // The guard's destructor frees the slot on every later return, including the early ones inside
    // the macros.
    struct done {
      std::atomic<size_t>& n;
      ~done() { n.fetch_sub(1); }
    } release{in_flight_};
    // Read once per call: a refusal another thread records after this point does not change this
    // request's first attempt.
    bool schema = !schema_refused_.load();
    // A transport failure, with no HTTP answer at all, returns here without the json_object retry.
    KIVO_ASSIGN_OR_RETURN(auto answer, post(requestBody(kind, user, schema)));
    // Servers that know only the older json_object form refuse json_schema as a bad request;
    // they are asked in that form from then on.
    if (schema && answer.status == 400) {
      // exchange lets only the first thread that meets a refusal write the log line.
      if (!schema_refused_.exchange(true) && options_.log) {
        options_.log(
            "llm: the server refused a json_schema answer format (HTTP 400); asking for "
            "json_object from now on");
      }
      // One retry without the schema; its status, even another 400, is judged below like any
      // other.
      KIVO_ASSIGN_OR_RETURN(answer, post(requestBody(kind, user, false)));
    }
    // Any status outside 2xx fails, including 3xx, because redirects are not followed.
    if (answer.status < 200 || answer.status > 299) {
      return base::Error(fmt::format("HTTP {}", answer.status));
    }
    auto envelope = parseObject(answer.body, "the server's answer");
    if (!envelope) {
      return malformed(envelope.error());
    }
    // Only the first choice is read; any others are ignored.
    auto choices = envelope->find("choices");
    if (choices == envelope->end() || !choices->is_array() || choices->empty() ||
        !(*choices)[0].is_object()) {
      return malformed(base::Error("no choices"));
    }
    const base::Json& choice = (*choices)[0];
    auto message = choice.find("message");
    if (message == choice.end() || !message->is_object()) {
      return malformed(base::Error("no message"));
    }
    auto content = message->find("content");
    if (content == message->end() || !content->is_string()) {
      return malformed(base::Error("no message content"));
    }
    // The content goes through answerText before it is parsed, and a parse failure is marked
    // malformed so the log tells a bad answer from a failed exchange.
    auto object = parseObject(answerText(content->get_ref<const std::string&>()), "the content");
    if (!object) {
      return malformed(object.error());
    }
    return object;
  }

  // POSTs body to the endpoint; fails when no HTTP answer came back.
  base::Result<net::FetchAnswer> post(const std::string& body) const {
    // The body is always JSON; the key header is added below only when a key is set.
    net::FetchRequest req{
        endpoint_, {"Content-Type: application/json", "Accept: application/json"}, body};
    if (!options_.api_key.empty()) {
      req.headers.push_back("Authorization: Bearer " + options_.api_key);
    }
    auto answer = net::Fetch(options_.context, limits_, req);
    // A cancellation through options_.context gets its own message, so the log says the service is
    // stopping rather than quoting the fetch error.
    if (!answer && answer.error().Is(base::ErrCanceled)) {
      return base::Error("the service is stopping");
    }
    return answer;
  }

  const RemoteModelOptions options_;
  const std::string endpoint_;
  const net::FetchLimits limits_;
  const std::shared_ptr<LanguageModel> fallback_;
  std::atomic<size_t> in_flight_{0};  // exchanges with the server under way
  // Set once and never cleared: after the first refusal, every request of this model asks for
  // json_object.
  std::atomic<bool> schema_refused_{false};
};

}  // namespace

base::Result<std::string> ChatCompletionsURL(const std::string& url) {
  const base::Error bad("language model URL \"" + base::Visible(url) +
                        "\" is no http or https URL");
  std::unique_ptr<CURLU, URLDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return bad;
  }
  const std::string scheme = urlPart(u.get(), CURLUPART_SCHEME);
  // Schemes other than http and https, and URLs without a host, are refused with the same message.
  if ((scheme != "http" && scheme != "https") || urlPart(u.get(), CURLUPART_HOST).empty()) {
    return bad;
  }
  // Credentials in the URL are refused so that the key arrives only through its own setting and
  // the Authorization header.
  if (!urlPart(u.get(), CURLUPART_USER).empty() || !urlPart(u.get(), CURLUPART_PASSWORD).empty()) {
    return base::Error(
        "the language model URL must not hold a user name or password (give the key in a key "
        "file or KIVOD_LLM_API_KEY)");
  }
  std::string path = urlPart(u.get(), CURLUPART_PATH);
  if (!std::string_view(path).ends_with(kEndpoint)) {
    // Trailing slashes are stripped first, so "/v1/" does not become "/v1//chat/completions".
    while (!path.empty() && path.back() == '/') {
      path.pop_back();
    }
    path += kEndpoint;
    if (curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) {
      return bad;
    }
  }
  // A fragment is removed, since it plays no part in the request.
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  std::string out = urlPart(u.get(), CURLUPART_URL);
  if (out.empty()) {
    return bad;
  }
  return out;
}

base::Result<std::shared_ptr<LanguageModel>> NewRemoteModel(
    RemoteModelOptions options, std::shared_ptr<LanguageModel> fallback) {
  KIVO_ASSIGN_OR_RETURN(auto endpoint, ChatCompletionsURL(options.url));
  // A whitespace-only model name counts as none.
  if (base::TrimSpace(options.model).empty()) {
    return base::Error("a language model URL needs the model's name");
  }
  // Any byte at or below space, or DEL, is refused: the key goes into an Authorization header
  // line.
  for (unsigned char c : options.api_key) {
    if (c < 0x21 || c == 0x7f) {
      // The key's own characters stay out of the message.
      return base::Error("the language model API key holds spaces or control characters");
    }
  }
  // With no fallback given, an offline model with default options serves: British accent and the
  // default WordNet directory.
  if (!fallback) {
    fallback = NewOfflineModel();
  }
  return std::shared_ptr<LanguageModel>(
      std::make_shared<RemoteModel>(std::move(options), endpoint, std::move(fallback)));
}

}  // namespace kivod

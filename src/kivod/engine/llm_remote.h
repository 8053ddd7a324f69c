#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "kivod/engine/llm.h"

// The language model behind an OpenAI-compatible chat-completions server (llama.cpp's server,
// Ollama, a hosted service), with the offline model answering whenever it cannot.
namespace kivod {

// Where the model-backed LanguageModel finds its server and how long it waits for it.
struct RemoteModelOptions {
  // The server: a URL ending in "/chat/completions" is used as given; any other has
  // "/chat/completions" added, so "http://localhost:11434/v1" reaches Ollama and
  // "http://localhost:8080/v1" llama.cpp's server.
  std::string url;
  std::string model;    // the "model" of every request
  std::string api_key;  // sent as "Authorization: Bearer"; empty sends none. Never logged.
  // The whole exchange, and the connection (TCP and TLS) within it.
  std::chrono::milliseconds timeout{30000};
  std::chrono::milliseconds connect_timeout{10000};
  size_t max_answer_bytes = 1 << 20;
  // Exchanges with the server at once; a request past them is answered by the offline model.
  size_t max_in_flight = 8;
  // Which English the asked-for pronunciations follow.
  Accent accent = Accent::kBritish;
  // Gets one line each time the offline model answers in the server's place, naming the
  // request and why; null logs nothing.
  std::function<void(const std::string& line)> log;
  // Cancelling it ends the exchanges in flight (the offline model then answers them).
  base::Context context;
};

// The chat-completions address for url (see RemoteModelOptions::url); fails unless url is an
// http or https URL with a host and without a user name or password.
base::Result<std::string> ChatCompletionsURL(const std::string& url);

// A model that asks the server each of the four requests and checks what it answers; when the
// server fails, times out or answers something that does not fit the request, fallback answers
// instead, after one log line. Fails when options.url is no usable URL or options.model is
// empty, or when the API key holds characters a header cannot carry.
base::Result<std::shared_ptr<LanguageModel>> NewRemoteModel(
    RemoteModelOptions options, std::shared_ptr<LanguageModel> fallback);

}  // namespace kivod

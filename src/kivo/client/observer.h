#pragma once

#include <functional>
#include <string>

namespace client {

// What a wait indicator says while a call runs: "Saving" for every change, "Loading" and the
// collection for every read, and the model's work by name.
inline constexpr const char* kSaving = "Saving";
inline constexpr const char* kLoadingAuth = "Loading auth";
inline constexpr const char* kLoadingEntries = "Loading entries";
inline constexpr const char* kLoadingTags = "Loading tags";
inline constexpr const char* kLoadingKnowledge = "Loading knowledge";
inline constexpr const char* kLoadingFeeds = "Loading feeds";

// Told of each call a Client makes, from the thread that makes it; calls from several threads
// may overlap. The commands install one that shows a wait indicator.
class CallObserver {
 public:
  virtual ~CallObserver() = default;
  // A call begins: its access token is at hand and its first request is about to go out.
  // label names the call for a wait indicator ("Loading entries", "Saving"); it may be empty.
  // The function returned is called once when the call ends, whatever its outcome.
  virtual std::function<void()> CallStarted(const std::string& label) = 0;
};

}  // namespace client

#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "base/error.h"

// The checks the service applies to request bodies. Lengths count code points.
namespace apitypes {

inline constexpr size_t kMaxTagNameLen = 100;
inline constexpr size_t kMaxKnowledgeTitleLen = 200;
inline constexpr size_t kMaxFeedTitleLen = 200;
inline constexpr size_t kMaxFeedTags = 12;
inline constexpr size_t kMaxFeedTagLen = 60;
inline constexpr size_t kMinClassifyTextLen = 1;
inline constexpr size_t kMaxWordLen = 100;
inline constexpr size_t kMaxSentenceLen = 2000;

inline constexpr std::string_view kBlockText = "text";
inline constexpr std::string_view kBlockDrawing = "drawing";
inline constexpr std::string_view kBlockImage = "image";
// Every block type the service accepts.
inline constexpr std::array<std::string_view, 3> kBlockTypes = {kBlockText, kBlockDrawing,
                                                                kBlockImage};

inline constexpr std::string_view kTagSourceManual = "manual";
inline constexpr std::string_view kTagSourceLLM = "llm";
// Every non-empty tag source the service accepts.
inline constexpr std::array<std::string_view, 2> kTagSources = {kTagSourceManual, kTagSourceLLM};

// Fails with "<key> must be <min> to <max> characters" (or "at most <max>", or "at least
// <min>" when max is 0) unless value has that many code points.
base::Status CheckLength(std::string_view key, std::string_view value, size_t min, size_t max);

// Fails with "<key> must not contain control characters" when value holds a C0 control, DEL or
// a C1 control other than white space (base::IsSpace), or a bidirectional control
// (base::IsBidiControl): characters a terminal would obey or that would show the text in
// another order.
base::Status CheckNoControls(std::string_view key, std::string_view value);

// Fails with "<key> must be one of a, b" ("empty or one of" when allowEmpty) unless value is
// one of allowed, or empty and allowEmpty.
base::Status CheckOneOf(std::string_view key, std::string_view value,
                        std::span<const std::string_view> allowed, bool allowEmpty = false);

// True for an absolute URL: a scheme, ":", and a host after "//" or an opaque part.
bool IsURL(std::string_view s);

}  // namespace apitypes

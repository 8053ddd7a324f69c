#pragma once

namespace kivo {

// The help text, printed unchanged by "kivo help" and after an unknown command word.
extern const char* const usageText;

}  // namespace kivo

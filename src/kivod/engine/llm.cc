/*
 * Defines the error wrapped when a local resource is missing.
 */
#include "kivod/engine/llm.h"

namespace kivod {

const base::Error ErrModelUnavailable("language model unavailable");

}  // namespace kivod

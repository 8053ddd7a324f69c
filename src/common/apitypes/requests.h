#pragma once

// Every request body the client sends, with the limits the service applies.
#include "apitypes/entry.h"
#include "apitypes/feed.h"
#include "apitypes/knowledge.h"
#include "apitypes/lookup.h"
#include "apitypes/optint64.h"
#include "apitypes/tag.h"

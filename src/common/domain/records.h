#pragma once

// Every record the service answers with.
#include "domain/entry.h"
#include "domain/feed.h"
#include "domain/knowledge.h"
#include "domain/lookup.h"
#include "domain/tag.h"
#include "domain/user.h"

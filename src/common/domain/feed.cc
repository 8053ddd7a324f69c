/*
 * Expands the JSON field macro once for each of six feed record types.
 */
#include "domain/feed.h"

#include "base/codec.h"

namespace domain {

KIVO_JSON_FIELDS(FeedSource)
KIVO_JSON_FIELDS(FeedItem)
KIVO_JSON_FIELDS(FeedFavorite)
KIVO_JSON_FIELDS(FeedRead)
KIVO_JSON_FIELDS(FeedFetchError)
KIVO_JSON_FIELDS(FeedStream)

}  // namespace domain

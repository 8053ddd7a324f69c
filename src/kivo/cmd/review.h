#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "domain/entry.h"

// The pieces of "kivo review" that stand alone.
namespace cmd {

// The window of a review: its first instant and the first instant after it, both at local
// midnight and written with the local offset of each. "week" is the Monday-to-Monday week of
// base::Now(), "month" its calendar month, moved by shift weeks or months. Fails with
// "--period must be week or month" for any other period, and when the shift takes the window
// outside the years 1 to 9999.
base::Result<std::pair<base::Time, base::Time>> windowRange(const std::string& period, int shift);

// The pieces of text between commas, trimmed, empty ones dropped.
std::vector<std::string> splitCSV(const std::string& text);

// Orders entries by creation time, oldest first; entries with equal times keep their order.
void sortByCreatedAt(std::vector<domain::Entry>& entries);

}  // namespace cmd

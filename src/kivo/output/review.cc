#include "output/review.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "output/output.h"
#include "output/render.h"

namespace output {
namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// "2024-06-03 Mon" of the entry's local creation day.
std::string dayKey(const domain::Entry& e) {
  const base::Calendar c = e.created_at.Local().Calendar();
  return fmt::format("{:04}-{:02}-{:02} {}", c.year, c.month, c.day, kWeekdays[c.weekday]);
}

struct node {
  const domain::Tag* t = nullptr;
  std::vector<size_t> children;  // indexes into the node list
};

// Orders sibling indexes by tag name in byte order; equal names keep their order.
void sortByName(std::vector<size_t>& ids, const std::vector<node>& nodes) {
  std::stable_sort(ids.begin(), ids.end(),
                   [&](size_t a, size_t b) { return nodes[a].t->name < nodes[b].t->name; });
}

}  // namespace

Styled Review(const std::vector<domain::Entry>& entries) {
  Styled out;
  bool first = true;
  for (const auto& g : groupBy(entries, dayKey)) {
    if (!first) {
      out += "\n";
    }
    first = false;
    out += Bold(g.key) + "\n";
    for (const auto& e : g.items) {
      out += Format("  {}  {}  {}  {}{}\n", Dim(localClock(e.created_at)), kindBadge(e.kind),
                    Dim(fmt::format("#{}", e.id)), e.title, tagSuffix(e.tags));
    }
  }
  return out;
}

Styled TagTree(const std::vector<domain::Tag>& tags) {
  // One node per id; a later tag with the same id takes the earlier one's place.
  std::vector<node> nodes;
  std::unordered_map<int64_t, size_t> byID;
  for (const auto& t : tags) {
    auto [it, added] = byID.emplace(t.id, nodes.size());
    if (added) {
      nodes.push_back({&t, {}});
    } else {
      nodes[it->second].t = &t;
    }
  }
  std::vector<size_t> roots;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto& parent = nodes[i].t->parent_tag_id;
    auto it = parent ? byID.find(*parent) : byID.end();
    if (it == byID.end()) {
      roots.push_back(i);
    } else {
      nodes[it->second].children.push_back(i);
    }
  }
  for (auto& n : nodes) {
    sortByName(n.children, nodes);
  }
  sortByName(roots, nodes);

  // Depth first with an explicit stack: a long parent chain must not exhaust the call stack.
  // Every node has one parent at most, so a walk from the roots never meets a loop.
  Styled out;
  std::vector<std::pair<size_t, size_t>> stack;  // node, depth
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    stack.emplace_back(*it, 0);
  }
  while (!stack.empty()) {
    const auto [i, depth] = stack.back();
    stack.pop_back();
    const domain::Tag& t = *nodes[i].t;
    out += Format("{}#{}  {}\n", std::string(depth * 2, ' '), t.name,
                  Dim(fmt::format("({}, {})", t.id, t.slug)));
    const auto& kids = nodes[i].children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      stack.emplace_back(*it, depth + 1);
    }
  }
  return out;
}

}  // namespace output

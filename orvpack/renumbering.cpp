/*
 * Gives the kept messages of a conference new numbers and redirects their reply links past removed
 * messages. Add collects the old header records in file order and hands out the new numbers; Links
 * must come after the last Add, because a reply may answer a message further on. For each kept
 * message Links lets Target find the answered position and NearestKept climb from there to a kept
 * one. Target searches the messages directly while the old numbers rise, and otherwise uses the
 * sorted by_number_, which Links builds first.
 */
#include "renumbering.h"

#include <algorithm>

namespace {

// Both marks lie below -1, because -1 is itself a resolved result: no kept ancestor.
constexpr std::int32_t kUnresolved = -2;
constexpr std::int32_t kOnPath = -3;

}  // namespace

void Renumbering::Add(std::int32_t old_number, std::int32_t old_origin, bool kept) {
  // An equal number also clears rising_, since the search in Target needs strictly rising numbers
  // to have one answer.
  if (!messages_.empty() && old_number <= messages_.back().number) rising_ = false;
  // Kept, removed, kept gives the new numbers 1, 0 and 2.
  messages_.push_back({old_number, old_origin, kept ? ++kept_ : 0});
}

void Renumbering::IndexNumbers() {
  by_number_.reserve(messages_.size());
  for (std::size_t p = 0; p < messages_.size(); ++p) {
    by_number_.push_back({messages_[p].number, static_cast<std::int32_t>(p)});
  }
  std::sort(by_number_.begin(), by_number_.end(), [](const NumberAt& a, const NumberAt& b) {
    return a.number != b.number ? a.number < b.number : a.position < b.position;
  });
}

std::int64_t Renumbering::Target(std::int64_t position) const {
  const std::int32_t origin = messages_[static_cast<std::size_t>(position)].origin;
  // Zero and negative origins answer nothing and are never looked up.
  if (origin <= 0) return -1;
  if (rising_) {
    // Replies mostly answer messages shortly before them: the search gallops
    // out from the reply, so that it touches only nearby memory.
    const auto number_at = [this](std::int64_t p) { return messages_[static_cast<std::size_t>(p)].number; };
    const auto n = static_cast<std::int64_t>(messages_.size());
    std::int64_t low = position, high = position;  // number_at(low) <= origin < number_at(high)
    if (number_at(position) > origin) {
      // With numbers 1 to 10, the reply at position 9 and origin 5, low goes to 8, 6 and 2, where
      // number 3 is no longer above 5. The bisection between 2 and 6 then ends at position 4,
      // which holds number 5.
      std::int64_t step = 1;
      do {
        high = low;
        low = std::max<std::int64_t>(-1, low - step);
        step *= 2;
      } while (low >= 0 && number_at(low) > origin);
    } else {
      std::int64_t step = 1;
      do {
        low = high;
        high = std::min(n, high + step);
        step *= 2;
      } while (high < n && number_at(high) <= origin);
    }
    while (high - low > 1) {  // number_at(-1) is below and number_at(n) above every origin
      const std::int64_t middle = low + (high - low) / 2;
      (number_at(middle) > origin ? high : low) = middle;
    }
    return low >= 0 && number_at(low) == origin ? low : -1;
  }
  const auto first = std::lower_bound(
      by_number_.begin(), by_number_.end(), origin,
      [](const NumberAt& entry, std::int32_t number) { return entry.number < number; });
  if (first == by_number_.end() || first->number != origin) return -1;
  // Finds the first entry with this number that lies after the reply. With the number at positions
  // 2, 5 and 9, a reply at 6 gets 5, the entry before it; a reply at 1 has none before it and gets
  // 2.
  const auto after = std::upper_bound(
      first, by_number_.end(), NumberAt{origin, static_cast<std::int32_t>(position)},
      [](const NumberAt& a, const NumberAt& b) {
        return a.number != b.number ? a.number < b.number : a.position < b.position;
      });
  return after == first ? first->position : std::prev(after)->position;
}

std::int64_t Renumbering::NearestKept(std::int64_t position) {
  std::int64_t found = -1;
  // A start of -1, for a reply that answers nothing, skips the loop and returns -1.
  for (std::int64_t p = position; p >= 0; p = Target(p)) {
    const auto at = static_cast<std::size_t>(p);
    if (messages_[at].new_number != 0) {
      found = p;
      break;
    }
    if (nearest_kept_[at] == kOnPath) break;  // a circle of removed messages
    if (nearest_kept_[at] != kUnresolved) {
      found = nearest_kept_[at];
      break;
    }
    nearest_kept_[at] = kOnPath;
    path_.push_back(p);
  }
  // The result, -1 included, is stored for each message passed on the way. Later replies into the
  // same chain stop at the first of them, which keeps the total work linear.
  for (const std::int64_t p : path_) {
    nearest_kept_[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(found);
  }
  path_.clear();
  return found;
}

std::vector<RenumberedLinks> Renumbering::Links() {
  if (!rising_) IndexNumbers();
  nearest_kept_.assign(messages_.size(), kUnresolved);
  std::vector<RenumberedLinks> links;
  links.reserve(static_cast<std::size_t>(kept_));
  for (std::size_t p = 0; p < messages_.size(); ++p) {
    if (messages_[p].new_number == 0) continue;
    // Target looks one step back from the kept message itself; only from there on are removed
    // messages skipped.
    const std::int64_t answered = NearestKept(Target(static_cast<std::int64_t>(p)));
    links.push_back({messages_[p].new_number,
                     answered < 0 ? 0 : messages_[static_cast<std::size_t>(answered)].new_number});
  }
  return links;
}

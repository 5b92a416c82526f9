// Renumbering of a conference: the messages that stay get the numbers 1 to n
// in file order, and every reply link (`origin`) is set to the new number of
// the message it answers.
//
// A reply answers the message whose old number its origin holds, wherever
// that message stands in the file and whatever its thread flag. When that
// message is removed by the pack, the link goes to its nearest kept
// ancestor: the removed message's own origin is followed, through removed
// messages, as the old header file holds them, until a kept message is met.
// When none is (the chain ends, leaves the conference or runs in a circle),
// the link becomes 0. So after renumbering every origin is 0 or the number of
// a kept message: no link holds a number that the conference will give to a
// later message.
//
// Numbers that stand more than once (a damaged base): a reply answers the
// nearest message with its origin's number at or before it in the file, or
// else the first one after it.
//
// Linear in the number of messages when their old numbers rise (the normal
// case), n log n otherwise; a few words of memory per message.
#pragma once

#include <cstdint>
#include <vector>

struct RenumberedLinks {
  std::int32_t number = 0;
  std::int32_t origin = 0;
};

// The number and origin a kept message's header and index records hold
// before renumbering.
struct HeldNumbers {
  std::int32_t number = 0;
  std::int32_t origin = 0;
  std::int32_t index_number = 0;
  std::int32_t index_origin = 0;
  // Whether renumbering leaves both records as they are.
  bool Unchanged(const RenumberedLinks& link) const {
    return link.number == number && link.number == index_number && link.origin == origin &&
           link.origin == index_origin;
  }
};

class Renumbering {
 public:
  // Room for the messages to come, when their count is known.
  void Reserve(std::int64_t messages) { messages_.reserve(static_cast<std::size_t>(messages)); }
  // The next message of the old header file, in file order: its number and
  // origin as the header holds them, and whether the pack keeps it.
  void Add(std::int32_t old_number, std::int32_t old_origin, bool kept);
  // Once every message is added: the new number and origin of each kept
  // message, in file order.
  std::vector<RenumberedLinks> Links();

 private:
  // Position in the file of the message that the origin of message
  // `position` answers, or -1.
  std::int64_t Target(std::int64_t position) const;
  // The kept message reached from `position` along the origins of removed
  // messages, or -1.
  std::int64_t NearestKept(std::int64_t position);
  void IndexNumbers();

  struct OldMessage {
    std::int32_t number = 0;
    std::int32_t origin = 0;
    std::int32_t new_number = 0;  // 0: removed by the pack
  };
  struct NumberAt {
    std::int32_t number = 0;
    std::int32_t position = 0;
  };

  std::vector<OldMessage> messages_;
  std::int32_t kept_ = 0;
  bool rising_ = true;              // old numbers strictly rising in file order
  std::vector<NumberAt> by_number_; // sorted by number, then position; only when not rising
  std::vector<std::int32_t> nearest_kept_;  // per removed message, once resolved
  std::vector<std::int64_t> path_;  // removed messages met on the way, reused
};

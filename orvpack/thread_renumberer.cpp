/*
 * Computes new numbers and reply origins one message at a time, keeping the state between calls.
 * Next must see the messages in file order, and one object serves one conference.
 */
#include "thread_renumberer.h"

ThreadLinks ThreadRenumberer::Next(std::int32_t old_number, std::int32_t header_origin,
                                   std::int32_t index_origin, bool thread) {
  const std::int32_t new_number = static_cast<std::int32_t>(position_ + 1);
  ThreadLinks links{new_number, header_origin, index_origin};
  // Looked up before this message's own move, so a message's number never alters its own origin.
  if (const auto moved = class_of_origin_.find(header_origin); moved != class_of_origin_.end()) {
    links.header_origin = links.index_origin = class_number_[moved->second];
  }

  class_at_number_.push_back(-1);  // nothing stands at new_number yet
  if (thread) {
    std::int32_t moving = -1;
    // The swap takes the class away and leaves -1, as nothing stands at the old number any more.
    if (old_number >= 1 && old_number <= static_cast<std::int64_t>(class_at_number_.size())) {
      std::swap(moving, class_at_number_[old_number - 1]);
    }
    // An origin value joins a class only once; afterwards it moves with that class.
    if (!class_of_origin_.contains(old_number)) {
      if (moving < 0) {
        moving = static_cast<std::int32_t>(class_number_.size());
        class_number_.push_back(0);
      }
      class_of_origin_.emplace(old_number, moving);
    }
    if (moving >= 0) {
      class_number_[moving] = new_number;
      class_at_number_[position_] = moving;
    }
  }
  ++position_;
  return links;
}

// Renumbering of a conference in one pass: message j (from 0, in file order)
// becomes number j + 1, and reply links follow the messages they point at.
//
// The result is exactly that of the classic loop
//
//   for j in 0..n-1:
//     old = number[j]; number[j] = j + 1
//     if thread[j]: for k in j+1..n-1:
//       if header_origin[k] == old: header_origin[k] = index_origin[k] = j + 1
//
// on any input (unsorted or repeated numbers, index origins that disagree
// with the headers), but in linear time. The origin of message k depends only
// on the messages before it: an original origin value o is carried along by
// every earlier thread message whose old number equals o's current value.
// All values that currently stand at the same number form one class; a thread
// message with old number x moves the class standing at x (and the original
// value x itself, if no earlier step moved it) to j + 1. No class can stand
// at j + 1 before step j, so classes never merge and each step is O(1).
//
// Memory: a few words per thread message.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

struct ThreadLinks {
  std::int32_t number = 0;         // header number (index number is replaced)
  std::int32_t header_origin = 0;
  std::int32_t index_origin = 0;
};

class ThreadRenumberer {
 public:
  // The next message in file order: its old number, its header's and index
  // record's origin and its header's thread flag. Returns the new number and
  // the origins to store.
  ThreadLinks Next(std::int32_t old_number, std::int32_t header_origin,
                   std::int32_t index_origin, bool thread);

 private:
  std::int64_t position_ = 0;                       // j of the next message
  std::unordered_map<std::int32_t, std::int32_t> class_of_origin_;  // moved value -> class
  std::vector<std::int32_t> class_number_;          // class -> number it stands at now
  std::vector<std::int32_t> class_at_number_;       // new number - 1 -> class, or -1
};

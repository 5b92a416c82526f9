// Converted conferences whose new files wait to be put in place together.
// The journal then syncs the file system once for all their files instead of
// each file on its own, and the disk writes one conference's files while the
// next one is converted. A batch is put in place when it holds
// kMaxConferences conferences or kMaxNewBytes of new files, and by the
// converter before anything that must follow the conferences (MCONF.DAT) and
// when the conversion stops. On Ctrl-C it is dropped: the run puts every
// file back anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/conference_files.h"
#include "common/journal.h"

namespace convert {

class ConferenceBatch {
 public:
  static constexpr std::size_t kMaxConferences = 8;
  static constexpr std::int64_t kMaxNewBytes = std::int64_t{64} << 20;

  explicit ConferenceBatch(Journal& journal) : journal_(journal) {}
  ConferenceBatch(const ConferenceBatch&) = delete;
  ConferenceBatch& operator=(const ConferenceBatch&) = delete;

  // Holds a conference whose new files are prepared, and puts the batch in
  // place when it is full; false when that failed (reported).
  bool Add(std::unique_ptr<ConferenceFiles> files);
  // Puts the held conferences in place; false when that failed (each
  // conference reported) or the run was interrupted (nothing put in place).
  bool PutInPlace();

  Journal& journal() { return journal_; }

 private:
  Journal& journal_;
  std::vector<std::unique_ptr<ConferenceFiles>> held_;
  std::int64_t held_bytes_ = 0;
};

}  // namespace convert

// One conference of a converter that rewrites headers and texts (UP21TO30,
// UP33TO40): the old header and text files opened, the new ones started,
// every message read, recoded on all cores and written in order, and the new
// files put in place together under the journal. What a message is and how
// it is written belongs to the converter (TextConversion); the frame around
// it (an empty conference, Ctrl-C, the progress counter, the new text file's
// 32-bit offsets, the stop that keeps the old files, the batch that puts the
// new files in place) is here.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/conference_batch.h"
#include "common/conference_files.h"
#include "common/journal.h"
#include "common/progress.h"
#include "common/recode_pipeline.h"
#include "dos/interruption.h"

namespace convert {

template <typename Message>
struct TextConversion {
  std::size_t old_header_bytes;  // one header of the old layout
  const char* indent;            // before each progress line: "\t"
  const char* recoding;          // the counter's verb: "Compressing message 3 of 10."
  // Reads the next header from files.ptr() and its text from files.txt();
  // false when either cannot be read (the message says which).
  std::function<bool(ConferenceFiles& files, Message& message)> read;
  // Writes message number `j`, read and recoded, to files.new_headers() with its
  // text at `text_offset` of files.new_texts(); false when the conference stopped
  // (reported through `files`).
  std::function<bool(ConferenceFiles& files, std::int64_t j, Message& message,
                     std::int32_t text_offset)>
      write;
};

// Converts conference `conference` of `mwork` and hands its new files to
// `batch`; false when it stopped (its old files kept, the problem reported)
// or the batch could not be put in place.
template <typename Message, typename Work>
bool ConvertConferenceTexts(const std::string& mwork, std::int64_t conference,
                            ConferenceBatch& batch, Progress& progress,
                            RecodePipeline<Message, Work>& texts,
                            const TextConversion<Message>& conversion) {
  auto converted = std::make_unique<ConferenceFiles>(mwork, conference, batch.journal(), progress);
  ConferenceFiles& files = *converted;
  if (!files.OpenHeaders()) {
    progress.Print("%sEmpty message conference.\n", conversion.indent);
    return files.CloseEmpty();
  }
  if (!files.CreateNewHeaders()) return false;
  const std::int64_t messages =
      files.ptr().Length() / static_cast<std::int64_t>(conversion.old_header_bytes);
  if (messages == 0) {
    progress.Print("%sEmpty message conference.\n", conversion.indent);
    return files.CloseEmpty();
  }
  if (!files.OpenTexts()) return false;

  auto run = texts.Start(messages,
                         [&](Message& message) { return conversion.read(files, message); });
  for (std::int64_t j = 1; j <= messages; ++j) {
    if (dos::InterruptionSignal() != 0) return files.Stop({});
    progress.Print("%s%s message %" PRId64 " of %" PRId64 ".\r", conversion.indent,
                   conversion.recoding, j, messages);
    Message& message = run.Next();
    if (files.new_texts().Position() > INT32_MAX) {
      return files.Stop("the new text file outgrows its 32-bit offsets");
    }
    const auto text_offset = static_cast<std::int32_t>(files.new_texts().Position());
    if (!conversion.write(files, j, message, text_offset)) return false;
  }
  if (!files.Prepare()) return false;
  progress.Print("\n");
  return batch.Add(std::move(converted));
}

}  // namespace convert

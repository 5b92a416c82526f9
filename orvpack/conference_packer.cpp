#include "conference_packer.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "block_io.h"
#include "conference_faults.h"
#include "conference_names.h"
#include "dos/dos.h"
#include "dos/file_ownership.h"
#include "dos/file_replacement.h"
#include "dos/interruption.h"
#include "dos/shared_stream.h"
#include "host_files.h"
#include "messages/attachment_names.h"
#include "messages/message_base.h"
#include "pack_commit.h"
#include "records/text.h"
#include "renumbering.h"

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::size_t kIndexBlockBytes = 256 * 1024;
constexpr std::int64_t kMaxTextOffset = std::numeric_limits<std::int32_t>::max();

enum FileIndex { kHeader = 0, kIndex = 1, kText = 2 };

// Raised inside one conference's pack when it has to be abandoned.
struct PackFailure {
  std::string reason;
  bool interrupted = false;  // by Ctrl-C or SIGTERM, not by a fault
  bool write_failed = false;  // a new file could not be written
};

// Removes what a pack wrote before its journal unit: the new files and the
// list of attachments.
void RemoveNewFiles(std::array<std::string, 3>& staged, const ConferenceHostPaths& paths) {
  for (std::string& file : staged) {
    if (!file.empty()) dos::RemoveFile(file);
    file.clear();
  }
  dos::RemoveFile(paths.attachment_list);
  dos::SyncDirectory(paths.work);
}

class ConferencePacker {
 public:
  ConferencePacker(std::int64_t conference, const messconf& record, const msgbase::DosDate& cutoff,
                   PackRun& run)
      : conference_(conference), record_(record), cutoff_(cutoff), run_(run) {}
  ~ConferencePacker() { CloseAll(); }

  ConferenceResult Run() {
    ConferenceResult result;
    paths_ = ResolveConferencePaths(run_.installation, conference_);
    if (!HostFileExists(paths_.live[kHeader])) {
      result.outcome = PackOutcome::kNoHeaderFile;
      return result;
    }
    totals_before_ = run_.totals;
    std::int64_t bytes_before = 0;
    try {
      OpenLiveFiles();
      if (LeftAsItIs()) {
        if (run_.switches.renumber) return KeepNumberedConference();
        CloseAll();
        result.outcome = PackOutcome::kUnchanged;
        result.counts = counts_;
        return result;
      }
      bytes_before = ConferenceFileBytes(paths_);
      CreateNewFiles();
      CopyMessages();
      CheckTextsApart();
      if (run_.switches.renumber) Renumber();
      StopIfInterrupted();
      SealNewFiles();
    } catch (const PackFailure& failure) {
      Abandon();
      run_.totals = totals_before_;
      result.outcome = failure.interrupted ? PackOutcome::kCancelled : PackOutcome::kNotPacked;
      result.reason = failure.reason;
      result.write_failed = failure.write_failed;
      return result;
    }
    result.outcome = PackOutcome::kSealed;
    result.counts = counts_;
    CloseNewFiles();
    result.sealed = std::make_unique<SealedConference>(
        SealedConference{{journal_, paths_}, staged_, std::move(live_), bytes_before,
                         NewFileBytes()});
    return result;
  }

 private:
  // A failure while an interruption is noted (a wait for a file cut short
  // by it, say) ends the pack as the interruption does.
  [[noreturn]] void Fail(const std::string& reason) const {
    throw PackFailure{reason, dos::InterruptionSignal() != 0};
  }

  // A new file that cannot be written: most likely a full disk, on which
  // space may come free (its errno may have been met on the writing thread).
  [[noreturn]] void FailWriting(const std::string& reason) const {
    throw PackFailure{reason, dos::InterruptionSignal() != 0, true};
  }

  void StopIfInterrupted() const {
    if (dos::InterruptionSignal() != 0) throw PackFailure{{}, true};
  }

  std::string Name(FileIndex file) const {
    return msgbase::ConferenceFileName(conference_, kConferenceFiles[file].live);
  }

  void OpenLiveFiles() {
    for (const FileIndex file : {kHeader, kIndex, kText}) {
      if ((*live_)[file].Open(paths_.live[file], dos::kDenyWrite, dos::kWaitForNodes).error !=
          dos::Error::kNone) {
        Fail(errno == EACCES ? Name(file) + " is in use by a node"
                             : "unable to open " + Name(file));
      }
    }
    const std::int64_t header_bytes = (*live_)[kHeader].size_bytes();
    text_bytes_ = (*live_)[kText].size_bytes();
    if (const auto fault = FileLengthFault(conference_, header_bytes, (*live_)[kIndex].size_bytes(),
                                           run_.switches.renumber)) {
      Fail(*fault);
    }
    header_count_ = header_bytes / static_cast<std::int64_t>(kMessPtrSize);
  }

  // Whether the pack leaves the conference as it is: no message to remove
  // and, with /R, no number or reply link that renumbering changes. Decided
  // from the header records (and with /R the index records) alone, stopping
  // at the first message to remove; when it holds, the conference counts as
  // examined and saved whole, and no text is read.
  bool LeftAsItIs() {
    RecordReader headers((*live_)[kHeader], kMessPtrSize, kBlockBytes, run_.buffers.headers);
    RecordReader indexes((*live_)[kIndex], kMessIdxSize, kIndexBlockBytes, run_.buffers.indexes);
    const bool renumber = run_.switches.renumber;
    Renumbering renumbering;
    std::vector<HeldNumbers> held;
    if (renumber) {
      renumbering.Reserve(header_count_);
      held.reserve(static_cast<std::size_t>(header_count_));
    }
    for (std::int64_t j = 0; j < header_count_; ++j) {
      StopIfInterrupted();
      messptr header{};
      if (!headers.Next(&header)) Fail("unable to read " + Name(kHeader));
      if (Judge(header, run_.switches.priv, cutoff_) != Verdict::kKeep) return false;
      if (!renumber) continue;
      messidx index{};
      if (!indexes.Next(&index)) Fail("unable to read " + Name(kIndex));
      renumbering.Add(header.number, header.origin, true);
      held.push_back({header.number, header.origin, index.number, index.origin});
    }
    counts_.saved = counts_.examined = header_count_;
    run_.totals.saved += header_count_;
    run_.totals.examined += header_count_;
    run_.screen->ShowCounts(counts_, run_.totals);
    if (!renumber) return true;
    run_.screen->ShowRenumbering();
    const std::vector<RenumberedLinks> links = renumbering.Links();
    for (std::size_t k = 0; k < links.size(); ++k) {
      run_.screen->ShowSpinner(static_cast<std::int64_t>(k));
      StopIfInterrupted();
      if (!held[k].Unchanged(links[k])) {
        counts_ = {};
        run_.totals = totals_before_;
        return false;
      }
    }
    if (run_.switches.keep_last_read) {
      for (const HeldNumbers& numbers : held) kept_numbers_.push_back(numbers.number);
    }
    return true;
  }

  void CreateNewFiles() {
    for (const FileIndex file : {kHeader, kIndex, kText}) {
      // Beside the live file, under a temporary name of this process: a run
      // killed before the journal names it leaves a file the next run removes.
      staged_[file] = dos::TemporaryPathFor(paths_.live[file]);
      fresh_[file] = dos::fsopen(staged_[file].c_str(), "w+b", dos::kDenyWrite);
      if (fresh_[file] == nullptr) Fail("unable to create a new " + Name(file));
      // The new version takes the live file's owner and mode with its name.
      if (const auto live = dos::OwnershipOf((*live_)[file].fd())) {
        dos::ApplyOwnership(fileno(fresh_[file]), *live);
      }
    }
  }

  void CopyMessages() {
    PackBuffers& buffers = run_.buffers;
    RecordReader headers((*live_)[kHeader], kMessPtrSize, kBlockBytes, buffers.headers);
    RecordReader indexes((*live_)[kIndex], kMessIdxSize, kIndexBlockBytes, buffers.indexes);
    BlockReader texts((*live_)[kText], kBlockBytes, buffers.texts);
    BlockWriter new_headers(fresh_[kHeader], kBlockBytes, buffers.new_headers[0],
                            buffers.new_headers[1]);
    BlockWriter new_indexes(fresh_[kIndex], kIndexBlockBytes, buffers.new_indexes[0],
                            buffers.new_indexes[1]);
    BlockWriter new_texts(fresh_[kText], kBlockBytes, buffers.new_texts[0], buffers.new_texts[1]);
    if (run_.switches.renumber) renumbering_.Reserve(header_count_);
    text_spans_.reserve(static_cast<std::size_t>(header_count_));
    const auto write_failed = [this](FileIndex file) {
      FailWriting("unable to write the new " + Name(file) + " (disk full?)");
    };

    for (std::int64_t j = 0; j < header_count_; ++j) {
      messptr header{};
      messidx index{};
      if (!headers.Next(&header)) Fail("unable to read " + Name(kHeader));
      if (!indexes.Next(&index)) Fail("unable to read " + Name(kIndex));

      const bool kept = Judge(header, run_.switches.priv, cutoff_) == Verdict::kKeep;
      if (run_.switches.renumber) renumbering_.Add(header.number, header.origin, kept);
      if (!kept) {
        NoteRemovedText(texts, header);
        Count(counts_.removed, run_.totals.removed);
        ListAttachment(TextOf(header.attached));
        continue;
      }

      const std::int64_t offset = header.offset;
      std::uint16_t length = 0;  // unsigned: a length word above 32767 is still a length
      if (offset < 0 || offset + 4 > text_bytes_ || !texts.ReadAt(offset, &length, 2) ||
          offset + 4 + length > text_bytes_) {
        Fail(TextOutsideFault(conference_, header.number));
      }
      text_spans_.push_back({offset, header.number, length});
      if (new_texts.position() > kMaxTextOffset) {
        Fail("its new text file would pass the largest offset a header can hold (2 GB)");
      }
      header.offset = static_cast<std::int32_t>(new_texts.position());
      if (!new_headers.Append(&header, kMessPtrSize)) write_failed(kHeader);
      if (!new_indexes.Append(&index, kMessIdxSize)) write_failed(kIndex);
      // The length word, the method word and the data go over unchanged.
      if (!new_texts.AppendFrom(texts, offset, std::int64_t{length} + 4)) {
        write_failed(kText);
      }
      Count(counts_.saved, run_.totals.saved);
    }
    if (!new_headers.Flush()) write_failed(kHeader);
    if (!new_indexes.Flush()) write_failed(kIndex);
    if (!new_texts.Flush()) write_failed(kText);
  }

  // A removed message's text is not copied, but a kept text must not run
  // into it either: its record counts when it lies whole inside the file.
  void NoteRemovedText(BlockReader& texts, const messptr& header) {
    const std::int64_t offset = header.offset;
    std::uint16_t length = 0;
    if (offset >= 0 && offset + 4 <= text_bytes_ && texts.ReadAt(offset, &length, 2) &&
        offset + 4 + length <= text_bytes_) {
      text_spans_.push_back({offset, header.number, length});
    }
  }

  void CheckTextsApart() {
    if (const auto fault = OverlappingTextFault(conference_, text_spans_)) Fail(*fault);
    text_spans_ = {};
  }

  void Count(std::int64_t& conference_count, std::int64_t& total_count) {
    ++conference_count;
    ++counts_.examined;
    ++total_count;
    ++run_.totals.examined;
    run_.screen->ShowCounts(counts_, run_.totals);
    StopIfInterrupted();
  }

  // Attachments of removed messages are deleted only once the pack is in
  // place; until then their names wait in Mnnnn.$AT, one per NUL.
  void ListAttachment(std::string_view name) {
    if (!msgbase::IsAttachmentName(name)) return;
    if (attachments_ == nullptr) {
      attachments_ = dos::fsopen(paths_.attachment_list.c_str(), "w+b", dos::kDenyWrite);
      if (attachments_ == nullptr) {
        Fail("unable to create " +
             msgbase::ConferenceFileName(conference_, kAttachmentListExtension));
      }
    }
    const std::string entry = std::string(name) + '\0';
    if (fseeko(attachments_, 0, SEEK_END) != 0 ||
        dos::fswrite(entry.data(), 1, entry.size(), attachments_) != entry.size()) {
      Fail("unable to write " + msgbase::ConferenceFileName(conference_, kAttachmentListExtension) +
           " (disk full?)");
    }
  }

  void Renumber() {
    run_.screen->ShowRenumbering();
    const std::int64_t count = counts_.saved;
    const std::vector<RenumberedLinks> links = renumbering_.Links();
    // The windows of the old files are free again once the messages are copied.
    RecordRewriter headers(fresh_[kHeader], kMessPtrSize, count, kBlockBytes,
                           run_.buffers.headers);
    RecordRewriter indexes(fresh_[kIndex], kMessIdxSize, count, kIndexBlockBytes,
                           run_.buffers.indexes);
    for (std::int64_t j = 0; j < count; ++j) {
      run_.screen->ShowSpinner(j);
      StopIfInterrupted();
      void* header_bytes = headers.Next();
      void* index_bytes = indexes.Next();
      if (header_bytes == nullptr || index_bytes == nullptr) {
        Fail("unable to renumber its new files (disk full?)");
      }
      messptr header;
      messidx index;
      std::memcpy(&header, header_bytes, sizeof header);
      std::memcpy(&index, index_bytes, sizeof index);
      if (run_.switches.keep_last_read) {
        const std::int32_t old_number = header.number;  // out of the packed record
        kept_numbers_.push_back(old_number);
      }
      const RenumberedLinks& link = links[static_cast<std::size_t>(j)];
      header.number = index.number = link.number;
      header.origin = index.origin = link.origin;
      std::memcpy(header_bytes, &header, sizeof header);
      std::memcpy(index_bytes, &index, sizeof index);
    }
    if (!headers.Flush() || !indexes.Flush()) Fail("unable to renumber its new files (disk full?)");
  }

  void SealNewFiles() {
    for (const FileIndex file : {kHeader, kIndex, kText}) {
      // The batch forces them to disk before the journal names them; their
      // writing starts now, while the next conferences are packed.
      if (std::fflush(fresh_[file]) != 0) FailWriting("unable to write the new " + Name(file));
      dos::StartWriteBack(fileno(fresh_[file]));
    }
    if (attachments_ != nullptr && !SyncStream(attachments_)) {
      Fail("unable to write " + msgbase::ConferenceFileName(conference_, kAttachmentListExtension) +
           " to disk");
    }
    KeepMconfBeforeChanging();
    journal_ = {conference_, record_.backup != 0, run_.switches.renumber, counts_.saved,
                run_.switches.keep_last_read, kept_numbers_};
  }

  // /R on a conference with nothing to remove whose numbers and thread links
  // are already what renumbering gives: its files and backups stay as they
  // are (a rerun must not replace the backups of an earlier pack), while
  // `highest` and the last-read pointers are set as /R sets them.
  ConferenceResult KeepNumberedConference() {
    CloseAll();
    ConferenceResult result;
    result.counts = counts_;
    try {
      KeepMconfBeforeChanging();
    } catch (const PackFailure& failure) {
      run_.totals = totals_before_;
      result.outcome = PackOutcome::kNotPacked;
      result.reason = failure.reason;
      return result;
    }
    journal_ = {conference_, record_.backup != 0, true, counts_.saved,
                run_.switches.keep_last_read, kept_numbers_};
    std::string error;
    if (!ApplyRenumbering(run_.installation, {{journal_, paths_}}, run_.mconf_stream, error)) {
      result.outcome = PackOutcome::kInterrupted;
      result.reason = error;
      return result;
    }
    result.outcome = PackOutcome::kUnchanged;
    return result;
  }

  // With /R, MCONF.DA$ must hold MCONF.DAT as it was before `highest` is
  // changed; a copy that cannot be made stops the conference before it is.
  void KeepMconfBeforeChanging() const {
    if (!run_.switches.renumber || record_.highest == counts_.saved) return;
    std::string error;
    if (!MarkMconfChanging(run_.installation, run_.mconf_stream, error)) Fail(error);
  }

  // Back to the state before the pack: only the new files go.
  void Abandon() {
    CloseAll();
    RemoveNewFiles(staged_, paths_);
  }

  std::int64_t NewFileBytes() const {
    std::int64_t bytes = 0;
    for (const std::string& file : staged_) bytes += std::max<std::int64_t>(HostFileBytes(file), 0);
    return bytes;
  }

  void CloseNewFiles() {
    for (std::FILE*& stream : fresh_) {
      if (stream != nullptr) std::fclose(stream);
      stream = nullptr;
    }
    if (attachments_ != nullptr) std::fclose(attachments_);
    attachments_ = nullptr;
  }

  void CloseAll() {
    if (live_ != nullptr) {
      for (dos::SharedReader& file : *live_) file.Close();
    }
    CloseNewFiles();
  }

  const std::int64_t conference_;
  const messconf& record_;
  const msgbase::DosDate cutoff_;
  PackRun& run_;
  ConferenceHostPaths paths_;
  // Held deny-write from the start of the pack until the conference is in place.
  std::unique_ptr<std::array<dos::SharedReader, 3>> live_ =
      std::make_unique<std::array<dos::SharedReader, 3>>();
  std::array<std::FILE*, 3> fresh_{};
  std::array<std::string, 3> staged_;  // host paths of the new files
  std::FILE* attachments_ = nullptr;
  std::int64_t header_count_ = 0;
  std::int64_t text_bytes_ = 0;
  PackCounts counts_;
  PackCounts totals_before_;  // the run's totals before this conference
  Renumbering renumbering_;  // with /R: every message's old number and origin
  // Where each text record lies: every kept message's, and each removed
  // message's that lies whole inside the text file.
  std::vector<TextSpan> text_spans_;
  std::vector<std::int32_t> kept_numbers_;  // before renumbering, for --keep-last-read
  PackJournal journal_;
};

}  // namespace

void SealedConference::Abandon() {
  for (dos::SharedReader& file : *live) file.Close();
  RemoveNewFiles(staged, journaled.paths);
}

ConferenceResult PackConference(std::int64_t conference, const messconf& record,
                                const msgbase::DosDate& cutoff, PackRun& run) {
  return ConferencePacker(conference, record, cutoff, run).Run();
}

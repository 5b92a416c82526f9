/*
 * Works out what a pack would do to one conference by reading its header, index and text files and
 * judging each message. Run opens the three files, walks headers and indexes side by side,
 * compares the renumbering if asked for, and only then decides on an outcome. The steps share
 * counters and lists held in the survey object, so their order matters: faults of the texts are
 * collected during the walk but weighed after the check for an unchanged conference. The run's
 * totals are updated as messages are read and put back when the conference would be left alone.
 * The remaining functions add up and print the counts.
 */
#include "dry_run.h"

#include <array>
#include <cctype>
#include <set>
#include <vector>

#include "block_io.h"
#include "conference_faults.h"
#include "conference_names.h"
#include "dos/dos.h"
#include "dos/interruption.h"
#include "dos/run_ending.h"
#include "dos/shared_reader.h"
#include "host_files.h"
#include "message_rules.h"
#include "messages/attachment_names.h"
#include "messages/message_base.h"
#include "records/text.h"
#include "renumbering.h"

namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;

// Reads one conference's live files, opened read-only and deny-none, as the
// real run's copy would, without writing anything.
class ConferenceSurvey {
 public:
  // The record, switches, screen and totals are held by reference and must outlive the survey.
  // Counts and lists start empty here and are not reset by Run, so each object serves for one run.
  ConferenceSurvey(const installation::Installation& installation, std::int64_t conference,
                   const messconf& record, const msgbase::DosDate& cutoff,
                   const PackSwitches& switches, PackerScreen& screen, PackCounts& totals)
      : paths_(ResolveConferencePaths(installation, conference)),
        conference_(conference),
        record_(record),
        cutoff_(cutoff),
        switches_(switches),
        screen_(screen),
        totals_(totals) {}
  ConferenceSurvey(const ConferenceSurvey&) = delete;
  ConferenceSurvey& operator=(const ConferenceSurvey&) = delete;

  DryRunConference Run() {
    DryRunConference result;
    // Only the first file decides this outcome; if another cannot be opened, the result is
    // kWouldLeave with a fault.
    if (!HostFileExists(paths_.live[0])) {
      result.outcome = DryRunOutcome::kNoHeaderFile;
      return result;
    }
    // ReadMessages raises the totals message by message, so a fault found halfway needs this copy
    // to take the conference's share out again.
    const PackCounts totals_before = totals_;
    std::optional<std::string> fault = OpenLiveFiles();
    if (!fault) fault = ReadMessages();
    if (!fault && switches_.renumber) CountRenumbering();
    // A conference that the pack leaves as it is is not copied, so the
    // faults of its texts do not stop it.
    if (!fault && counts_.counts.removed == 0 && !renumbering_changes_) {
      result.outcome = DryRunOutcome::kUnchanged;
      result.counts = counts_;
      return result;
    }
    // The first fault wins: opening and reading come before a kept text outside the file, and that
    // before overlapping texts.
    if (!fault) fault = text_fault_;
    if (!fault) fault = OverlappingTextFault(conference_, text_spans_);
    if (fault) {
      totals_ = totals_before;
      result.outcome = DryRunOutcome::kWouldLeave;
      result.fault = *fault;
      return result;
    }
    // Has to run before BytesFreed, which adds the attachment bytes summed here.
    CountAttachments();
    counts_.bytes_freed = BytesFreed();
    result.outcome = DryRunOutcome::kWouldPack;
    result.counts = counts_;
    return result;
  }

 private:
  std::optional<std::string> OpenLiveFiles() {
    for (std::size_t file = 0; file < live_.size(); ++file) {
      if (live_[file].Open(paths_.live[file], dos::kDenyNone, dos::kWaitForNodes).error !=
          dos::Error::kNone) {
        return "unable to open " +
               msgbase::ConferenceFileName(conference_, kConferenceFiles[file].live);
      }
    }
    // The lengths are taken once, with all three files open; the message count, the text bounds
    // and the kept backups' size are all worked out from them.
    live_bytes_ = {live_[0].size_bytes(), live_[1].size_bytes(), live_[2].size_bytes()};
    return FileLengthFault(conference_, live_bytes_[0], live_bytes_[1], switches_.renumber);
  }

  std::optional<std::string> ReadMessages() {
    RecordReader headers(live_[0], kMessPtrSize, kBlockBytes, buffers_[0]);
    RecordReader indexes(live_[1], kMessIdxSize, kBlockBytes, buffers_[1]);
    BlockReader texts(live_[2], kBlockBytes, buffers_[2]);
    const std::int64_t count = live_bytes_[0] / static_cast<std::int64_t>(kMessPtrSize);
    for (std::int64_t j = 0; j < count; ++j) {
      messptr header{};
      messidx index{};
      // Record j of the headers and record j of the indexes belong to the same message, so both
      // readers must advance together, for removed messages too.
      if (!headers.Next(&header) || !indexes.Next(&index)) return "unable to read its files";
      const Verdict verdict = Judge(header, switches_.priv, cutoff_);
      const bool kept = verdict == Verdict::kKeep;
      if (switches_.renumber) {
        // Removed messages are passed on as well, marked as not kept, while held_ gets an entry
        // only for a kept one.
        renumbering_.Add(header.number, header.origin, kept);
        if (kept) held_.push_back({header.number, header.origin, index.number, index.origin});
      }
      const std::optional<std::uint16_t> length = TextLength(texts, header.offset);
      // Spans of removed messages are recorded too, so the overlap check sees every text that lies
      // inside the file.
      if (length) text_spans_.push_back({header.offset, header.number, *length});
      if (kept) {
        // Noted instead of returned, because the walk must finish before it is known whether the
        // conference would be copied at all. A removed message with a bad offset sets no fault.
        if (!length && !text_fault_) text_fault_ = TextOutsideFault(conference_, header.number);
        // A text record takes 4 bytes besides its text: a length of 50 adds 54.
        if (length) new_text_bytes_ += std::int64_t{*length} + 4;
        Count(counts_.counts.saved, totals_.saved);
        continue;
      }
      Count(counts_.counts.removed, totals_.removed);
      // The conditional picks the counter itself, which is then raised. Any verdict other than
      // keep, deleted or too old lands in received_private.
      ++(verdict == Verdict::kDeleted    ? counts_.deleted
         : verdict == Verdict::kTooOld ? counts_.too_old
                                         : counts_.received_private);
      const std::string_view attached = TextOf(header.attached);
      if (msgbase::IsAttachmentName(attached)) attachment_names_.insert(Uppercase(attached));
    }
    return std::nullopt;
  }

  // The length word of the text record at `offset`, when the record lies
  // whole inside the text file.
  std::optional<std::uint16_t> TextLength(BlockReader& texts, std::int64_t offset) const {
    std::uint16_t length = 0;
    // The first bound makes sure the length word is inside the file before it is read, the second
    // that the text is too. At offset 100 with length 50 the file must hold at least 154 bytes.
    if (offset < 0 || offset + 4 > live_bytes_[2] || !texts.ReadAt(offset, &length, 2) ||
        offset + 4 + length > live_bytes_[2]) {
      return std::nullopt;
    }
    return length;
  }

  // conference_count must be a member of counts_.counts and total_count one of totals_, so that
  // the screen shows the raised values. The interruption check sits here so that Ctrl-C takes
  // effect after any message.
  void Count(std::int64_t& conference_count, std::int64_t& total_count) {
    ++conference_count;
    ++counts_.counts.examined;
    ++total_count;
    ++totals_.examined;
    screen_.ShowCounts(counts_.counts, totals_);
    if (dos::InterruptionSignal() != 0) EndInterruptedDryRun();
  }

  static std::string Uppercase(std::string_view name) {
    std::string upper(name);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // names with bytes above 127 would give where char is signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }

  // The numbers and links renumbering gives, against the ones the kept
  // messages' header and index records hold.
  void CountRenumbering() {
    const std::vector<RenumberedLinks> links = renumbering_.Links();
    for (std::size_t k = 0; k < links.size(); ++k) {
      // Links and held numbers are paired by position, so Links() must give one entry per kept
      // message, in the order they were read.
      const HeldNumbers& old = held_[k];
      if (links[k].number != old.number) ++counts_.renumbered;
      if (links[k].origin != old.origin) ++counts_.links_changed;
      if (!old.Unchanged(links[k])) renumbering_changes_ = true;
    }
  }

  // Attachments are deleted one name at a time; a name listed twice is gone
  // the second time, and one that is not there is no deletion.
  void CountAttachments() {
    // The set holds uppercased names, so "Notes.txt" and "NOTES.TXT" count as one file.
    for (const std::string& name : attachment_names_) {
      const std::int64_t bytes = HostFileBytes(dos::ResolveEntry(paths_.work, name));
      if (bytes < 0) continue;
      ++counts_.attachments;
      counts_.attachment_bytes += bytes;
    }
  }

  // The conference's files and backups now, against the new files and the
  // backups a pack leaves (the present files, when the conference keeps them).
  std::int64_t BytesFreed() const {
    const std::int64_t before = ConferenceFileBytes(paths_);
    const std::int64_t saved = counts_.counts.saved;
    std::int64_t after = saved * static_cast<std::int64_t>(kMessPtrSize) +
                         saved * static_cast<std::int64_t>(kMessIdxSize) + new_text_bytes_;
    // With 1000 bytes of live files, no earlier backups, 700 bytes after the pack and backups
    // kept, the result without attachments is 1000 - 1700 = -700.
    if (record_.backup != 0) after += live_bytes_[0] + live_bytes_[1] + live_bytes_[2];
    return before - after + counts_.attachment_bytes;
  }

  const ConferenceHostPaths paths_;
  const std::int64_t conference_;
  const messconf& record_;
  const msgbase::DosDate cutoff_;
  const PackSwitches& switches_;
  PackerScreen& screen_;
  PackCounts& totals_;
  std::array<dos::SharedReader, 3> live_;
  std::array<std::int64_t, 3> live_bytes_{};
  std::array<TransferBuffer, 3> buffers_;
  DryRunCounts counts_;
  std::int64_t new_text_bytes_ = 0;
  std::vector<TextSpan> text_spans_;
  std::optional<std::string> text_fault_;  // the first kept text outside the text file
  std::set<std::string> attachment_names_;
  Renumbering renumbering_;
  std::vector<HeldNumbers> held_;  // with /R: what the kept messages' records hold
  bool renumbering_changes_ = false;
};

}  // namespace

// Sums field by field; a counter added to the struct must be added here too, or the totals miss
// it.
void DryRunCounts::Add(const DryRunCounts& other) {
  counts.removed += other.counts.removed;
  counts.saved += other.counts.saved;
  counts.examined += other.counts.examined;
  deleted += other.deleted;
  too_old += other.too_old;
  received_private += other.received_private;
  attachments += other.attachments;
  attachment_bytes += other.attachment_bytes;
  bytes_freed += other.bytes_freed;
  renumbered += other.renumbered;
  links_changed += other.links_changed;
}

DryRunConference SurveyConference(const installation::Installation& installation,
                                  std::int64_t conference, const messconf& record,
                                  const msgbase::DosDate& cutoff, const PackSwitches& switches,
                                  PackerScreen& screen, PackCounts& totals) {
  // The temporary survey lives until Run has returned, and its files and buffers go with it; the
  // result is a value of its own.
  return ConferenceSurvey(installation, conference, record, cutoff, switches, screen, totals).Run();
}

void EndInterruptedDryRun() {
  dos::EndInterrupted("during a dry run: nothing was changed.");
}

// A negative bytes_freed is printed as growth with its sign turned: -700 reads "MWORK grows by 700
// bytes".
std::string DryRunDetails(const DryRunCounts& counts, bool renumber) {
  std::string text = "     deleted " + std::to_string(counts.deleted) + ", older than the retention " +
                     std::to_string(counts.too_old) + ", received private " +
                     std::to_string(counts.received_private) + "\n";
  text += "     attachments " + std::to_string(counts.attachments) + "; " +
          (counts.bytes_freed >= 0
               ? "bytes freed " + std::to_string(counts.bytes_freed)
               : "MWORK grows by " + std::to_string(-counts.bytes_freed) + " bytes (backups kept)") +
          "\n";
  if (renumber) {
    text += "     renumbered " + std::to_string(counts.renumbered) + "; reply links changed " +
            std::to_string(counts.links_changed) + "\n";
  }
  return text;
}

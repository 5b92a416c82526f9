/*
 * Writes the message base of one release: the conference files first, MCONF.DAT last. The plans
 * are passed to the conference writers as modifiable references, and the configuration records
 * copy their fields, the highest message number among them, only afterwards. The release selects
 * both the record layout and the conference writer.
 */
#include "message_base.h"

#include <cstdio>
#include <filesystem>
#include <limits>

#include "records/records.h"
#include "records/text.h"
#include "sample_error.h"

namespace {

// Sets the fields that all three configuration layouts share by name. Those missing from some
// layout (fido, alias, postsec) are left to the caller.
template <class Record>
void FillConferenceBasics(Record& record, const ConferencePlan& plan) {
  record.sec = plan.sec;
  record.netmail = plan.netmail;
  record.backup = plan.backup;
  record.days = plan.days;
  record.priv = plan.priv;
  SetText(record.desc, plan.desc);
  SetText(record.network, plan.network);
  record.highest = plan.highest;
}

void WriteConferenceRecord(OutFile& mconf, Release release, const ConferencePlan& plan) {
  switch (release) {
    case Release::k50:
    case Release::k4x: {
      // The braces give the record defined contents before any field is set; Put writes its raw
      // bytes, so stray memory would otherwise reach the file.
      messconf record{};
      FillConferenceBasics(record, plan);
      record.fido = plan.fido;
      record.alias = plan.alias;
      record.postsec = plan.postsec;
      mconf.Put(record);
      break;
    }
    case Release::k33: {
      messconf30 record{};
      FillConferenceBasics(record, plan);
      record.fido = plan.fido;
      mconf.Put(record);
      break;
    }
    case Release::k21: {
      omessconf record{};
      FillConferenceBasics(record, plan);
      mconf.Put(record);
      break;
    }
  }
}

// A conference that has no files must not keep any from an earlier sample.
void RemoveConferenceFiles(const Installation& installation, int conference) {
  for (const char* extension : {"PTR", "IDX", "TXT"}) {
    // Removing an absent file is no error, and with ec other failures do not throw either.
    std::error_code ec;
    std::filesystem::remove(
        installation.HostFile("MWORK", msgbase::ConferenceFileName(conference, extension)), ec);
  }
}

}  // namespace

// Opening creates or truncates all three files, so constructing a set and closing it at once
// leaves three empty files.
ConferenceFileSet::ConferenceFileSet(const Installation& installation, int conference)
    : conference(conference),
      ptr(installation.HostFile("MWORK", msgbase::ConferenceFileName(conference, "PTR"))),
      idx(installation.HostFile("MWORK", msgbase::ConferenceFileName(conference, "IDX"))),
      txt(installation.HostFile("MWORK", msgbase::ConferenceFileName(conference, "TXT"))) {}

void ConferenceFileSet::Close() {
  ptr.Close();
  idx.Close();
  txt.Close();
}

// Accepts positions up to 2147483647. One byte more is refused, since the cast would no longer
// keep the value.
std::int32_t CheckedOffset(std::int64_t position, int conference) {
  if (position > std::numeric_limits<std::int32_t>::max())
    throw SampleError("conference " + std::to_string(conference) +
                      "'s text file passes 2 GB, beyond the 32-bit offsets of its headers; "
                      "spread the messages over more --conferences");
  return static_cast<std::int32_t>(position);
}

MessageBaseSummary WriteMessageBase(const Installation& installation, const Options& options,
                                    std::vector<ConferencePlan>& conferences, Cast& cast) {
  MessageBaseSummary summary;
  // One budget serves all conferences, so it lives outside the loop and its total is read after
  // it.
  AttachmentBudget attachments;
  attachments.enabled = options.release == Release::k50;
  for (ConferencePlan& plan : conferences) {
    switch (plan.files) {
      case ConferenceFiles::kMissing:
        RemoveConferenceFiles(installation, plan.number);
        break;
      case ConferenceFiles::kEmpty:
        ConferenceFileSet(installation, plan.number).Close();
        break;
      case ConferenceFiles::kMessages:
        if (options.release == Release::k21)
          WriteConference21(installation, options, plan, cast, summary);
        else
          WriteConference(installation, options, plan, cast, attachments, summary);
        break;
    }
  }
  summary.attachments = attachments.given;

  // Must follow the loop: records written earlier would hold the plans as they were before the
  // messages.
  OutFile mconf(installation.HostFile("MWORK", "MCONF.DAT"));
  for (const ConferencePlan& plan : conferences) WriteConferenceRecord(mconf, options.release, plan);
  mconf.Close();
  return summary;
}

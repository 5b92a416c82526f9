// Texts that could not be read whole: each is named on stderr as it is met,
// and the run ends with status 2 instead of 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "message_base_reader.h"
#include "messages/message_base.h"

class TextProblems {
 public:
  // Notes `status` of message `number` of `conference` when it is a problem.
  void Note(std::int64_t conference, std::int64_t number, std::int64_t offset, TextStatus status) {
    if (status == TextStatus::kOk) return;
    ++count_;
    std::fprintf(
        stderr, "orvmsg: conference %lld, message %lld: %s\n", static_cast<long long>(conference),
        static_cast<long long>(number),
        TextProblem(status, offset, WorkLabel(msgbase::ConferenceFileName(conference, "TXT")))
            .c_str());
  }
  // Notes a conference whose files could not be read at all.
  void Fail(const std::string& line) {
    ++count_;
    std::fprintf(stderr, "orvmsg: %s\n", line.c_str());
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

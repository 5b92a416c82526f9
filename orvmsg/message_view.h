// One message shown whole: its header fields, a blank line, its text, in
// the output's character set. Control codes and @-variables of the text
// stay as they stand.
#pragma once

#include <cstdint>
#include <string>

#include "installation/installation.h"
#include "records/records.h"
#include "text_problems.h"

// False (with `error` set) when the conference has no such message or its
// files cannot be read.
bool ShowMessage(const installation::Installation& installation, std::int64_t conference, const messconf& record, std::int32_t number,
                 TextProblems& problems, std::string& error);

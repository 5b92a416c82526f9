// The conference list and the message list of one conference, as text in
// the output's character set. Only the headers are read.
//
// Columns are as wide as their fields; where stdout is a terminal narrower
// than a message line, From, To and Subject are cut to fit and end in '»'.
#pragma once

#include <cstdint>
#include <vector>

#include "installation/installation.h"
#include "records/records.h"
#include "text_problems.h"

// One line per conference: number, name, messages, highest, oldest and
// newest date, bytes of Mnnnn.TXT.
void ListConferences(const installation::Installation& installation,
                     const std::vector<messconf>& conferences, TextProblems& problems);

// One line per message of `conference`: number, date, from, to, subject,
// flags (P private, D deleted, R received, K permanent, E echo, A
// attachment) and the number it replies to.
void ListMessages(const installation::Installation& installation, std::int64_t conference,
                  TextProblems& problems);

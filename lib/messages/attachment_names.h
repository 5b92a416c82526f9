// Which names in MWORK may be the file attached to a message. A message's
// `attached` field is outside input: a name that leads elsewhere or names one
// of the BBS's own files is never taken for an attachment.
#pragma once

#include <string_view>

namespace msgbase {

// True for a plain file name (not empty, no drive, slash or backslash, not
// "." or "..", not a hidden host file starting with '.') that is none of the
// message base, user and system files kept in MWORK: MCONF.*, Mnnnn.*,
// USERS.*, ALIAS.*, FAREA.*, the language files LANGUAGE.*, FILES.BIN and
// the journals and markers of our programs: ORVPACK.JNL, ORVPACK.RUN,
// ORVPACK.LRD, ORVPACK.LRP, ORVCHECK.JNL, ORVMSG.JNL, UP21TO30.JNL,
// UP33TO40.JNL, UP4XTO50.JNL (letter case does not matter).
bool IsAttachmentName(std::string_view name);

}  // namespace msgbase

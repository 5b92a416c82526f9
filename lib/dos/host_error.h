// Translation of host errors into the DOS errors the programs see; private
// to lib/dos.
#pragma once

#include <cerrno>

#include "dos/dos.h"

namespace dos {

inline Error ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return Error::kNone;
    case ENOENT:
    case ENOTDIR:
      return Error::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    case ENOTEMPTY:
      return Error::kAccessDenied;
    default:
      return Error::kOther;
  }
}

}  // namespace dos

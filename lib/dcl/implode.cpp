#include "dcl/dcl.h"

DclResult implode(DclRead, DclWrite, char*, void*, unsigned*, unsigned*) {
  return DclResult::write_refused;
}

#include "dcl/dcl.h"

DclResult explode(DclRead, DclWrite, char*, void*) { return DclResult::corrupt_stream; }

// Text helpers of the data library.
#include "data/orvlib.h"

void strip_newline(char*) {}
void strip_spaces(char*) {}
char* initial_caps(char* text) { return text; }

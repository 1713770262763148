#include "tapwell/interfaces.h"

// The listing needs the device finder; until it exists there is nothing to
// list.
void interfaces() {}

// Compiles only where the input folder is linked.
#include "input/records.h"

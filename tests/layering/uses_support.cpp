// Compiles in every folder: the support folder is below all of them.
#include "support/codes.h"

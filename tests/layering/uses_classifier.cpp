// Compiles only in the classifier folder and the folders that link it.
#include "classifier/fit_rows.h"

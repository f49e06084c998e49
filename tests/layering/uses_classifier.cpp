// Compiles only in the classifier folder itself.
#include "classifier/file_task.h"

// Compiles only in the task folder and the folders that link it.
#include "task/file_task.h"

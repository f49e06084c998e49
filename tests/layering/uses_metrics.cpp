// Compiles only where the metrics folder is linked.
#include "metrics/guarded_power.h"

// Compiles only where the rank folder is linked (the classifier, and rank itself).
#include "rank/ranker.h"

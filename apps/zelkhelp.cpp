// zelkhelp: prints the help of the file-driven classifier and ends.
// Command-line arguments are ignored.
#include "zelk.h"

#include <cstdio>

int main() {
    zelkhelp();
    std::fputs("\nReady.\n", stdout);
    return 0;
}

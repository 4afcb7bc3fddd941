#pragma once

#include <cstring>

// Every benchmark has a short form, which the test run starts: "--short" does a small share of the work, checks it
// as the full run does, and ends with 0 whatever the speed; only work that went wrong ends it otherwise.
inline bool TakeShortSwitch(int &argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") != 0)
            continue;
        for (int k = i; k < argc; ++k)
            argv[k] = argv[k + 1]; // argv[argc] is the null that ends the list
        --argc;
        return true;
    }
    return false;
}

// Debug lines on the error stream: "debug: <unit>.c: <line>: <routine>: ...".
// Diagnostics only; no program or test relies on their wording.
#pragma once

#include <cstdio>

#define QUILLON_DEBUG(fmt, ...) \
    std::fprintf(stderr, "debug: %s: %d: %s: " fmt "\n", QUILLON_UNIT, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

/* A native library for the --symbols tests: built with -g by the test build,
   and copied stripped. read_slot is inlined into crash_here, so one address
   stands for two frames. */
#include <stddef.h>

static inline int read_slot(const int* slots, size_t index) {
    return slots[index] * 3;
}

int crash_here(const int* slots, size_t index) {
    int total = read_slot(slots, index);
    return total + 1;
}

int call_crash(const int* slots) {
    return crash_here(slots, 7) + 2;
}

// The DOS heap: the C library's, with a test hook that makes the next
// allocations fail so that "no memory" paths can be tried.
#include <cstdlib>

#include "platform/dos.h"
#include "platform/machine/dos_state.h"

// Takes a block from the heap, or nullptr when none is left (or a test says so).
void* dos_malloc(size_t size) {
    machine::DosState& state = machine::dos_state();
    if (state.failing_allocations > 0) {
        --state.failing_allocations;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

// Gives a block back to the heap; nullptr is ignored.
void dos_free(void* block) { std::free(block); }

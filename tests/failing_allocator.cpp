// Kept apart from the code that allocates, so that the compiler does not pair an inlined
// operator new with free() and warn of a mismatch.

#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {

long allocations_left = -1;
bool failed = false;

}  // namespace

void fail_allocations_after(long count)
{
    allocations_left = count;
    failed = false;
}

bool allocation_failed()
{
    return failed;
}

void* operator new(std::size_t size)
{
    if (allocations_left == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    if (allocations_left > 0) {
        --allocations_left;
    }
    if (void* memory = std::malloc(size != 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

// Kept apart from the code that allocates, so that the compiler does not pair an inlined
// operator new with free() and warn of a mismatch.

#include "failing_allocator.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "sanitizers.h"

namespace {

long allocations_left = -1;
bool failed = false;

// One allocation asked for: whether it may have the memory.
bool may_allocate()
{
    if (allocations_left == 0) {
        failed = true;
        return false;
    }
    if (allocations_left > 0) {
        --allocations_left;
    }
    return true;
}

}  // namespace

#if defined(UNDER_SANITIZER_ALLOCATOR)
// The sanitizer's malloc intercepts the C library's; a malloc of our own would take the memory
// from under it. Its allocator calls a hook on every allocation instead, which can only watch.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

bool inside_operator_new = false;  // its allocation is counted already

void seen_allocation(const volatile void*, std::size_t)
{
    if (!inside_operator_new) {
        (void)may_allocate();
    }
}

void seen_free(const volatile void*) {}

void start_watching()
{
    static const bool hooked =
        __sanitizer_install_malloc_and_free_hooks(seen_allocation, seen_free) != 0;
    if (!hooked) {
        std::fputs("failing_allocator: cannot hook the sanitizer's allocator\n", stderr);
        std::abort();
    }
}

void* unchecked_malloc(std::size_t size)
{
    inside_operator_new = true;
    void* memory = std::malloc(size);
    inside_operator_new = false;
    return memory;
}

void unchecked_free(void* memory)
{
    std::free(memory);
}

}  // namespace
#elif defined(__GLIBC__) && !TESTS_ARE_STATIC
// glibc lets a program replace its malloc family, and calls the program's from inside itself
// too; the memory still comes from glibc's own allocator, under its internal names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* memory);
}

namespace {

void start_watching() {}

void* refused()
{
    errno = ENOMEM;
    return nullptr;
}

void* unchecked_malloc(std::size_t size)
{
    return __libc_malloc(size);
}

void unchecked_free(void* memory)
{
    __libc_free(memory);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept
{
    return may_allocate() ? __libc_malloc(size) : refused();
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    return may_allocate() ? __libc_calloc(count, size) : refused();
}

void* realloc(void* memory, std::size_t size) noexcept
{
    return may_allocate() ? __libc_realloc(memory, size) : refused();
}

void* reallocarray(void* memory, std::size_t count, std::size_t size) noexcept
{
    if (size != 0 && count > static_cast<std::size_t>(-1) / size) {
        return refused();
    }
    return realloc(memory, count * size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    return may_allocate() ? __libc_memalign(alignment, size) : refused();
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    return memalign(alignment, size);
}

int posix_memalign(void** memory, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* const aligned = memalign(alignment, size);
    if (aligned == nullptr) {
        return ENOMEM;
    }
    *memory = aligned;
    return 0;
}

void* valloc(std::size_t size) noexcept
{
    return may_allocate() ? __libc_valloc(size) : refused();
}

void* pvalloc(std::size_t size) noexcept
{
    return may_allocate() ? __libc_pvalloc(size) : refused();
}

void free(void* memory) noexcept
{
    __libc_free(memory);
}

}  // extern "C"
#else
// Here the C library's allocations cannot be seen: mingw's msvcrt allocates inside its DLL, by
// calls no program can replace, and a static glibc brings its internal allocator names in the
// same object as malloc, so that a replacement collides with it. Only operator new is counted.
namespace {

void start_watching() {}

void* unchecked_malloc(std::size_t size)
{
    return std::malloc(size);
}

void unchecked_free(void* memory)
{
    std::free(memory);
}

}  // namespace
#endif

void fail_allocations_after(long count)
{
    start_watching();
    allocations_left = count;
    failed = false;
}

bool allocation_failed()
{
    return failed;
}

void* operator new(std::size_t size)
{
    if (!may_allocate()) {
        throw std::bad_alloc();
    }
    if (void* memory = unchecked_malloc(size != 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    unchecked_free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    unchecked_free(memory);
}

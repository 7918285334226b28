#pragma once

// Takes over the allocations of the test program that links failing_allocator.cpp, as far as
// the platform lets a program see them:
// - with glibc: operator new and the C library's malloc family (malloc, calloc, realloc,
//   reallocarray, aligned_alloc, memalign, posix_memalign, valloc, pvalloc), so that the C
//   library's own allocations (strerror's, stdio's) are seen and fail too;
// - under a sanitizer with its own allocator (AddressSanitizer): operator new, which fails, and
//   every allocation of that allocator, which a hook sees but cannot make fail;
// - elsewhere (mingw's msvcrt, whose DLL allocates inside itself where no program can see it,
//   and a statically linked glibc, whose malloc cannot be replaced): operator new only.

// Lets that many allocations through, then makes every later one fail (operator new throws
// std::bad_alloc, malloc returns a null pointer with errno ENOMEM); a negative count lets all
// of them through.
void fail_allocations_after(long count);

// Whether an allocation has been asked for past the count since the last
// fail_allocations_after: it failed, or, where it can only be seen, it was seen.
bool allocation_failed();

#pragma once

// Which sanitizer the test program is built with, where a test must know: they need far more
// memory than a tight limit leaves, and some replace the C library's allocator with their own.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)  // GCC
#define UNDER_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)  // Clang
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define UNDER_SANITIZER_ALLOCATOR 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)  // GCC
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)  // Clang
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

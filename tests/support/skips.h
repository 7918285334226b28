#pragma once

// How a case that cannot run here says so: it skips, saying why, unless every test must run
// (LOGO2DAT_REQUIRE_EVERY_TEST=1, as CI has it), where it fails, saying the same.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool every_test_must_run()
{
    const char* const required = std::getenv("LOGO2DAT_REQUIRE_EVERY_TEST");
    return required != nullptr && std::strcmp(required, "1") == 0;
}

// LOGO2DAT_SKIP("strace is missing") or LOGO2DAT_SKIP("error " << code): returns from the case.
#define LOGO2DAT_SKIP(why)                                                                         \
    do {                                                                                           \
        if (every_test_must_run()) {                                                               \
            GTEST_FAIL() << "cannot run here, and LOGO2DAT_REQUIRE_EVERY_TEST=1: " << why;         \
        }                                                                                          \
        GTEST_SKIP() << why;                                                                       \
    } while (false)

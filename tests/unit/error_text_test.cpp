// The system's text for an error, which a message gives as its reason: the C library's own, or
// none for a number that the C library has no text for but its number ("Unknown error 524" in
// glibc, "No error information" in musl), so that the tool's own "Unknown error N" reads the same
// whatever the C library.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "system_io.h"

namespace {

TEST(ErrorText, IsTheSystemsOwnOrNone)
{
    char buffer[128];
    EXPECT_STREQ(error_text(ENOENT, buffer, sizeof buffer), std::strerror(ENOENT));
    EXPECT_STREQ(error_text(EACCES, buffer, sizeof buffer), std::strerror(EACCES));
    // A number the kernel uses but no C library describes.
    EXPECT_EQ(error_text(524, buffer, sizeof buffer), nullptr);
}

}  // namespace

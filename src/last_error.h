#pragma once

#include <cerrno>
#include <system_error>

// The error that errno reports, or EIO where a call failed without setting it.
inline std::error_code last_error()
{
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

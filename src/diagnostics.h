#pragma once

#include <string_view>

// What a failure to write the output is reported as, in place of a file name.
inline constexpr const char* kOutputName = "standard output";

// Prints "logo2dat: what: reason" on standard error, reason being the system's text for error,
// and returns the exit status of a failed run, 1. Should standard error fail too, the status
// is all that is left to tell.
int fail(const char* what, int error);

// Prints "logo2dat: what: warning: text" on standard error; the run goes on.
void warn(const char* what, std::string_view text);

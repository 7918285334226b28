#pragma once

#include <string_view>

#include "messages.h"

// Prints "logo2dat: what: reason" on standard error, reason being the system's text for error,
// and returns the exit status of a failed run, 1. Should standard error fail too, the status
// is all that is left to tell.
int fail(const char* what, int error);

// The same, as "logo2dat: what: state: reason": what is left in that state for that reason.
int fail(const char* what, std::string_view state, int error);

// The same as fail(what, error), then "logo2dat: left: left behind: reason" for the file that
// the failure left, reason being the text for kept: both lines in one write, so that a stream
// that takes a short write without waiting takes both.
int fail_leaving(const char* what, int error, const char* left, int kept);

// Prints "logo2dat: what: warning: text", or "logo2dat: warning: text" where what is null, on
// standard error, text being the warning's in this system's words; the run goes on.
void warn(const char* what, messages::Warning warning);

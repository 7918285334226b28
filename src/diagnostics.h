#pragma once

#include <initializer_list>
#include <string_view>

#include "messages.h"

// A line of a failure's message: "logo2dat: what: state: reason", without the state where it is
// empty; the reason is the system's text for error, or the tool's own words, where given, for
// what the system has none for.
struct Failure {
    const char* what;
    std::string_view state;
    int error;
    std::string_view reason = {};
};

// Prints the lines, one or two, on standard error in one write, so that a stream that takes a
// short write without waiting takes them all, and returns the exit status of a failed run, 1.
// Should standard error fail too, the status is all that is left to tell.
int fail(std::initializer_list<Failure> lines);

// The same, for the one line "logo2dat: what: reason".
int fail(const char* what, int error);

// Prints "logo2dat: what: warning: text", or "logo2dat: warning: text" where what is null, on
// standard error, text being the warning's in this system's words; the run goes on.
void warn(const char* what, messages::Warning warning);

#pragma once

#include <cstddef>
#include <string_view>

#include "system_io.h"

inline constexpr std::size_t kMaxTemporaryNameSize = 64;

// The new file of a failed replace that could not be removed: the user has to remove it.
struct LeftBehind {
    char name[kMaxTemporaryNameSize] = {};
    int error = 0;  // why it is still there; 0 when nothing was left behind
};

// Makes the file name, in the current directory, hold exactly content: the bytes go to a new
// file beside it, are flushed to the disk, and the new file then takes the old one's place by
// a rename. Returns 0, or the errno value of the reason it failed; name is then as it was and
// the new file is gone, unless it could not be removed either: left_behind then says so.
// Interrupts wait while held holds: the caller keeps it until it has said what failed, so that
// a file left behind is named.
int replace_file(const char* name, std::string_view content, InterruptsHeld& held,
                 LeftBehind& left_behind);

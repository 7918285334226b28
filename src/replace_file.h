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

// What a failed replace came to, beside the reason it failed.
struct ReplaceFailure {
    // The step that failed. All but the last leave name as it was.
    enum class Step {
        kReplace,        // making, writing, flushing or renaming the new file
        kHold,           // starting the hold of interrupts and faults
        kOpenDirectory,  // opening the directory, to sync it once name is replaced
        kSyncDirectory,  // name was replaced, but the rename may not be on the disk yet
    };
    Step step = Step::kReplace;
    LeftBehind left_behind;
};

// Makes the file name, in the current directory, hold exactly content: the bytes go to a new
// file beside it, are flushed to the disk, and the new file then takes the old one's place by
// a rename, which the directory's sync puts on the disk. Returns 0, or the errno value of the
// reason it failed, and failure says what was left. guard is on, interrupts waiting and faults
// removing the new file, from just before the new file is made until it is renamed or removed;
// where it is left behind, until the caller has named it and ends guard.
int replace_file(const char* name, std::string_view content, ReplaceGuard& guard,
                 ReplaceFailure& failure);

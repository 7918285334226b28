#pragma once

#include <cstddef>
#include <string_view>

#include "system_io.h"

// What a failed replace came to, beside the reason it failed.
struct ReplaceFailure {
    // The step that failed. All but the last leave name as it was.
    enum class Step {
        kHold,           // starting the hold of interrupts and faults
        kOpenDirectory,  // opening the directory, to sync it once name is replaced
        kCreate,         // making the new file in the directory
        kReplace,        // writing, flushing or renaming the new file
        kNewFileGone,    // another program removed or moved the new file before its rename
        kNewFileTaken,   // another program put a file of its own in the new file's place
        kSyncDirectory,  // name was replaced, but the rename may not be on the disk yet
    };
    Step step = Step::kReplace;
    // The new file's name, once one was drawn.
    char new_file[kMaxTemporaryNameSize] = {};
    // What the user must still hear of the new file: it could not be removed, and has to be
    // (left_behind, why), or its removal may not be on the disk yet (unsynced, why); 0 where
    // there is nothing to say.
    int left_behind = 0;
    int unsynced = 0;
};

// Makes the file name, in the current directory, hold exactly content: the bytes go to a new
// file beside it, are flushed to the disk, and the new file then takes the old one's place by
// a rename, which the directory's sync puts on the disk. Returns 0, or the errno value of the
// reason it failed, and failure says what was left. guard is on, interrupts waiting and faults
// removing the new file, from just before the new file is made until it is renamed, or removed
// with the removal on the disk; where something is left to say of it, until the caller has said
// it and ends guard.
int replace_file(const char* name, std::string_view content, ReplaceGuard& guard,
                 ReplaceFailure& failure);

#pragma once

#include <string_view>

// Makes the file name, in the current directory, hold exactly content: the bytes go to a new
// file beside it, are flushed to the disk, and the new file then takes the old one's place by
// a rename. Returns 0, or the errno value of the reason it failed; name is then as it was and
// the new file is gone. Interrupts wait until either has happened.
int replace_file(const char* name, std::string_view content);

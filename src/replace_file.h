#pragma once

#include <string>
#include <string_view>
#include <system_error>

// Makes the file name, in the current directory, hold exactly content: the bytes go to a new
// file beside it, which then takes its place by a rename. On failure name is left as it was,
// the new file is removed, and the reason is returned.
std::error_code replace_file(const std::string& name, std::string_view content);

#include "replace_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "last_error.h"

namespace {

// Opens a file that must not exist yet, not even as a dangling link, so that nothing already
// in the directory is ever written through. Its permissions are those of any new file.
std::FILE* create_new(const std::string& name)
{
#ifdef _WIN32
    const int fd =
        _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
#endif
    if (fd >= 0 && file == nullptr) {
        // Undone as far as possible; the error worth reporting is the first one.
        const int error = errno;
#ifdef _WIN32
        (void)_close(fd);
#else
        (void)close(fd);
#endif
        (void)std::remove(name.c_str());
        errno = error;
    }
    return file;
}

std::error_code write_and_close(std::FILE* file, std::string_view content)
{
    std::error_code error;
    if (std::fwrite(content.data(), 1, content.size(), file) != content.size() ||
        std::fflush(file) != 0) {
        error = last_error();
    }
    if (std::fclose(file) != 0 && !error) {
        error = last_error();
    }
    return error;
}

}  // namespace

std::error_code replace_file(const std::string& name, std::string_view content)
{
    constexpr int kAttempts = 100;
    std::random_device random;
    std::string temporary;
    std::FILE* file = nullptr;
    for (int attempt = 1; file == nullptr; ++attempt) {
        char suffix[16];
        (void)std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        temporary = "." + name + suffix;
        errno = 0;
        file = create_new(temporary);
        if (file == nullptr && (errno != EEXIST || attempt == kAttempts)) {
            return last_error();
        }
    }
    // Until the rename, the old file is untouched: a failure only has the new one to undo.
    const auto discard = [&temporary] { (void)std::remove(temporary.c_str()); };
    std::error_code error = write_and_close(file, content);
    if (!error) {
        try {
            // Replaces an existing file in one step, on Windows as well (MoveFileEx).
            std::filesystem::rename(temporary, name, error);
        } catch (...) {
            discard();
            throw;
        }
    }
    if (error) {
        discard();
    }
    return error;
}

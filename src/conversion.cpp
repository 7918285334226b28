#include "conversion.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>

#include "last_error.h"
#include "line_reader.h"
#include "replace_file.h"
#include "row_encoding.h"

namespace {

constexpr int kRowCount = 10;
constexpr const char* kPictureName = "logo.txt";
constexpr const char* kDataName = "logo.dat";
constexpr const char* kOutputName = "standard output";

// Prints "logo2dat: what: reason", or "logo2dat: reason" without what, and returns the exit
// status. Should standard error fail too, the status is all that is left to tell.
int fail(const char* what, const char* reason)
{
    (void)(what != nullptr ? std::fprintf(stderr, "logo2dat: %s: %s\n", what, reason)
                           : std::fprintf(stderr, "logo2dat: %s\n", reason));
    return 1;
}

int fail(const char* what, const std::error_code& error)
{
    return fail(what, error.message().c_str());
}

int convert()
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> picture(std::fopen(kPictureName, "rb"),
                                                            std::fclose);
    if (!picture) {
        return fail(kPictureName, last_error());
    }
    std::error_code read_error;
    LineReader lines([&](char* buffer, std::size_t size) -> std::size_t {
        if (read_error) {
            return 0;
        }
        const std::size_t count = std::fread(buffer, 1, size, picture.get());
        if (count < size && std::ferror(picture.get()) != 0) {
            read_error = last_error();
        }
        return count;
    });

    // logo.dat is a few kilobytes: build it whole, so that it is written only after the
    // picture was read and every report was printed.
    std::ostringstream data;
    for (int row = 0; row < kRowCount; ++row) {
        const PictureLine line = lines.next_line();
        if (read_error) {
            return fail(kPictureName, read_error);
        }
        if (std::printf("Line length: %" PRIu64 "\n", line.length) < 0) {
            return fail(kOutputName, last_error());
        }
        write_row_line(line.row, data);
    }
    if (std::fclose(picture.release()) != 0) {
        return fail(kPictureName, last_error());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return fail(kOutputName, last_error());
    }
    if (!data) {
        throw std::bad_alloc();
    }
    if (const std::error_code error = replace_file(kDataName, data.str())) {
        return fail(kDataName, error);
    }
    return 0;
}

}  // namespace

int convert_logo()
{
    try {
        return convert();
    } catch (const std::bad_alloc&) {
        // strerror, unlike error_code::message, needs no memory of its own.
        return fail(nullptr, std::strerror(ENOMEM));
    } catch (const std::exception& error) {
        return fail(nullptr, error.what());
    }
}

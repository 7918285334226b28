#include "conversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "line_reader.h"
#include "replace_file.h"
#include "row_encoding.h"
#include "system_io.h"

namespace {

constexpr int kRowCount = 10;
constexpr const char* kPictureName = "logo.txt";
constexpr const char* kDataName = "logo.dat";
constexpr const char* kOutputName = "standard output";

constexpr std::string_view kReportStart = "Line length: ";
// The report's text, the twenty digits of the largest 64-bit length, and the newline.
constexpr std::size_t kMaxReportSize = kReportStart.size() + 20 + 1;

// Static rather than on the stack: they are in place before the run starts, or the program
// does not start at all, so that no run can run out of memory halfway.
char block[kBlockSize];
char reports[kRowCount * kMaxReportSize];
char data[kRowCount * kMaxRowLineSize];

char* append(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// "Line length: N\n", N in decimal.
char* write_report(std::uint64_t length, char* out)
{
    char digits[20];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + length % 10);
        length /= 10;
    } while (length != 0);
    out = append(out, kReportStart);
    out = append(out,
                 std::string_view(first, static_cast<std::size_t>(digits + sizeof digits - first)));
    *out++ = '\n';
    return out;
}

// Prints "logo2dat: what: reason" and returns the exit status. Should standard error fail
// too, the status is all that is left to tell.
int fail(const char* what, int error)
{
    const char* const reason = std::strerror(error);
    char message[256];
    char* const last = message + sizeof message - 1;
    char* out = message;
    for (const char* part : {"logo2dat: ", what, ": ", reason}) {
        const std::size_t size = std::min<std::size_t>(std::strlen(part), last - out);
        out = append(out, std::string_view(part, size));
    }
    *out++ = '\n';
    (void)write_all(kStandardError, message, static_cast<std::size_t>(out - message));
    return 1;
}

// The bytes of logo.txt for the line reader, keeping the first error.
class PictureFile {
public:
    explicit PictureFile(int file) : file_(file) {}

    std::size_t read(char* buffer, std::size_t size)
    {
        if (error_ != 0) {
            return 0;
        }
        errno = 0;
        const long count = read_some(file_, buffer, size);
        if (count < 0) {
            error_ = last_error();
            return 0;
        }
        return static_cast<std::size_t>(count);
    }

    int error() const { return error_; }

private:
    int file_;
    int error_ = 0;
};

}  // namespace

int convert_logo()
{
    report_write_errors_instead_of_signals();
    errno = 0;
    const int file = open_for_reading(kPictureName);
    if (file < 0) {
        return fail(kPictureName, last_error());
    }
    PictureFile picture(file);
    LineReader lines(picture, block, sizeof block);
    char* report_end = reports;
    char* data_end = data;
    for (int row = 0; row < kRowCount && picture.error() == 0; ++row) {
        const PictureLine line = lines.next_line();
        report_end = write_report(line.length, report_end);
        data_end = write_row_line(line.row, data_end);
    }
    errno = 0;
    const bool closed = close_file(file);
    if (picture.error() != 0) {
        return fail(kPictureName, picture.error());
    }
    if (!closed) {
        return fail(kPictureName, last_error());
    }
    // logo.dat is written only after the picture was read and every report was printed.
    errno = 0;
    if (!write_all(kStandardOutput, reports, static_cast<std::size_t>(report_end - reports))) {
        return fail(kOutputName, last_error());
    }
    if (const int error = replace_file(
            kDataName, std::string_view(data, static_cast<std::size_t>(data_end - data)))) {
        return fail(kDataName, error);
    }
    return 0;
}

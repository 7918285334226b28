#include "conversion.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "append.h"
#include "diagnostics.h"
#include "line_reader.h"
#include "messages.h"
#include "replace_file.h"
#include "row_encoding.h"
#include "system_io.h"
#include "unicode_picture.h"

namespace {

constexpr int kRowCount = 10;
constexpr const char* kPictureName = "logo.txt";
constexpr const char* kDataName = "logo.dat";

// How long interrupts wait, at most, for standard error to take the name of a file left behind.
constexpr int kLeftBehindPatienceMilliseconds = 1000;

constexpr std::string_view kReportStart = "Line length: ";
// The report's text, the twenty digits of the largest 64-bit length, and the newline.
constexpr std::size_t kMaxReportSize = kReportStart.size() + 20 + 1;

// Static rather than on the stack: they are in place before the run starts, or the program
// does not start at all, so that no run can run out of memory halfway.
char block[kBlockSize];
char reports[kRowCount * kMaxReportSize];
char data[kRowCount * kMaxRowLineSize];

// "Line length: N\n", N in decimal.
char* write_report(std::uint64_t length, char* out)
{
    out = append(out, kReportStart);
    out = std::to_chars(out, out + 20, length).ptr;
    *out++ = '\n';
    return out;
}

// The first line of a failed replace's message: what became of logo.dat, and why, or of the new
// file where another program changed it.
Failure first_line(const ReplaceFailure& failure, int error)
{
    using Step = ReplaceFailure::Step;
    switch (failure.step) {
    case Step::kHold:
        return {kDataName, messages::kNotReplacedForTheHold, error};
    case Step::kOpenDirectory:
        return {kDataName, messages::kNotReplacedForTheDirectory, error};
    case Step::kCreate:
        return {kDataName, messages::kNotReplacedForTheCreate, error};
    case Step::kNewFileGone:
        return {failure.new_file, messages::kNotRenamed, error, messages::kRemovedByAnother};
    case Step::kNewFileTaken:
        return {failure.new_file, messages::kNotRenamed, error, messages::kTakenByAnother};
    case Step::kSyncDirectory:
        return {kDataName, messages::kNotYetSafe, error};
    case Step::kReplace:
        break;
    }
    return {kDataName, {}, error};  // as it was, which goes without saying
}

// The bytes of logo.txt for the line reader, keeping the first error.
class PictureFile {
public:
    explicit PictureFile(int file) : file_(file) {}

    std::size_t read(char* buffer, std::size_t size)
    {
        std::size_t count = 0;
        if (error_ == 0) {
            error_ = read_some(file_, buffer, size, count);
        }
        empty_ = empty_ && count == 0;
        return count;
    }

    int error() const { return error_; }
    // Whether not a byte has been read: true of an empty file once its end has been read.
    bool empty() const { return empty_; }

private:
    int file_;
    int error_ = 0;
    bool empty_ = true;
};

}  // namespace

int convert_logo()
{
    int file = -1;
    if (const int error = open_for_reading(kPictureName, file)) {
        return fail(kPictureName, error);
    }
    PictureFile picture(file);
    LineReader lines(picture, block, sizeof block);
    char* report_end = reports;
    char* data_end = data;
    UnicodePicture unicode;
    for (int row = 0; row < kRowCount && picture.error() == 0; ++row) {
        const PictureLine line = lines.next_line();
        unicode.add_row(line.row, line.length > line.row.size());
        report_end = write_report(line.length, report_end);
        data_end = write_row_line(line.row, data_end);
    }
    if (const std::optional<messages::Warning> warning = unicode.warning()) {
        warn(kPictureName, *warning);
    }
    const int closed = close_file(file);
    if (const int error = picture.error() != 0 ? picture.error() : closed) {
        return fail(kPictureName, error);
    }
    if (picture.empty()) {
        warn(kPictureName, messages::Warning::kEmptyPicture);
    }
    // logo.dat is written only after the picture was read and every report was printed.
    if (const int error =
            write_all(kStandardOutput, reports, static_cast<std::size_t>(report_end - reports))) {
        return fail(messages::kStandardOutput, error);
    }
    ReplaceGuard guard;
    ReplaceFailure failure;
    const int error =
        replace_file(kDataName, std::string_view(data, static_cast<std::size_t>(data_end - data)),
                     guard, failure);
    if (error == 0) {
        return 0;
    }
    const Failure first = first_line(failure, error);
    if (failure.left_behind == 0 && failure.unsynced == 0) {
        return fail({first});
    }
    // Said while interrupts still wait, so that none ends the run with the file unnamed; but
    // standard error that takes nothing must not hold them off for long. Past the wait, the
    // hold ends, and the lines wait alone.
    if (!wait_until_writable(kStandardError, kLeftBehindPatienceMilliseconds)) {
        guard.end();
    }
    if (failure.left_behind != 0) {
        return fail({first, {failure.new_file, messages::kLeftBehind, failure.left_behind}});
    }
    return fail({first, {failure.new_file, messages::kRemovalNotYetSafe, failure.unsynced}});
}

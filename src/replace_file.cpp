#include "replace_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "system_io.h"

namespace {

constexpr int kNameLetters = 12;
// As many as mkstemp tries: stale names from killed runs, however many, are passed over.
constexpr int kAttempts = 238328;

// Writes ".name." and kNameLetters letters and digits drawn from number into temporary.
// Lowercase only: Windows does not tell case apart in names.
bool temporary_name(const char* name, std::uint64_t number,
                    char (&temporary)[kMaxTemporaryNameSize])
{
    constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::size_t size = std::strlen(name);
    if (size + kNameLetters + 3 > kMaxTemporaryNameSize) {
        return false;
    }
    char* out = temporary;
    *out++ = '.';
    out = static_cast<char*>(std::memcpy(out, name, size)) + size;
    *out++ = '.';
    for (int letter = 0; letter < kNameLetters; ++letter) {
        *out++ = kAlphabet[number % kAlphabet.size()];
        number /= kAlphabet.size();
    }
    *out = '\0';
    return true;
}

// Spreads each bit of a number over all the others (SplitMix64's finaliser), so that the
// names of successive attempts share nothing that could be guessed from the first.
std::uint64_t mixed(std::uint64_t number)
{
    number = (number ^ (number >> 30U)) * 0xbf58476d1ce4e5b9U;
    number = (number ^ (number >> 27U)) * 0x94d049bb133111ebU;
    return number ^ (number >> 31U);
}

// Writes content to a new file and renames it over name; on a failure, removes it, or says in
// failure that it could not.
int put_in_place(const char* name, std::string_view content, int directory, ReplaceGuard& guard,
                 ReplaceFailure& failure)
{
    using Step = ReplaceFailure::Step;
    int file = -1;
    int error = 0;
    std::uint64_t state = unpredictable_number();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        state += 0x9e3779b97f4a7c15U;
        error = ENAMETOOLONG;
        if (temporary_name(name, mixed(state), failure.new_file)) {
            error = guard.create_removed_on_fault(failure.new_file, file);
        }
        // A name left by an earlier run that was killed is passed over.
        if (error != EEXIST) {
            break;
        }
    }
    if (file < 0) {
        failure.step = Step::kCreate;
        return error;
    }
    // Until the rename, the old file is untouched: a failure only has the new one to undo.
    if (error == 0) {
        error = write_all(file, content.data(), content.size());
    }
    if (error == 0) {
        error = flush_to_disk(file);
    }
    if (const int closed = close_file(file); error == 0) {
        error = closed;
    }
    if (error == 0) {
        error = guard.rename_created_over(name);
        failure.step = error == ENOENT   ? Step::kNewFileGone
                       : error == EEXIST ? Step::kNewFileTaken
                                         : failure.step;
    }
    if (error != 0) {
        failure.left_behind = guard.remove_created(directory, failure.unsynced);
    }
    return error;
}

}  // namespace

int replace_file(const char* name, std::string_view content, ReplaceGuard& guard,
                 ReplaceFailure& failure)
{
    using Step = ReplaceFailure::Step;
    int directory = -1;
    if (const int error = open_directory(directory)) {
        failure.step = Step::kOpenDirectory;
        return error;
    }
    int error = guard.start();
    if (error != 0) {
        failure.step = Step::kHold;
    } else {
        error = put_in_place(name, content, directory, guard, failure);
        // Interrupts wait only while there is a file to remove or something to say of it.
        if (failure.left_behind == 0 && failure.unsynced == 0) {
            guard.end();
        }
    }
    if (error == 0) {
        error = sync_directory(directory);
        failure.step = error != 0 ? Step::kSyncDirectory : failure.step;
    }
    close_directory(directory);
    return error;
}

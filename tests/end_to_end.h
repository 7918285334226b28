#pragma once

// Runs the built logo2dat in a fresh directory, for tests that compare whole files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_files.h"

// AddressSanitizer needs far more memory than a tight limit leaves the program.
#if defined(__SANITIZE_ADDRESS__)  // GCC
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)  // Clang
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef _WIN32
inline const std::string kNewline = "\r\n";  // standard output is in text mode there
#else
inline const std::string kNewline = "\n";
#endif

inline std::string native_newlines(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        result += c == '\n' ? kNewline : std::string(1, c);
    }
    return result;
}

struct Outcome {
    int status;  // the exit status, or -1 if a signal ended the process
    std::string out;
    std::string err;
    int signal = 0;  // the signal that ended it, if one did
};

// A logo2dat process started in a directory and not yet waited for.
class Logo2dat {
public:
    // Standard output and error go to the files out and err; stdout_file, where given, is the
    // open file to use as standard output instead.
    Logo2dat(const std::filesystem::path& dir, const std::filesystem::path& out,
             const std::filesystem::path& err, int stdout_file = -1);
    Logo2dat(const Logo2dat&) = delete;
    Logo2dat& operator=(const Logo2dat&) = delete;
    ~Logo2dat();

    // Waits for the end and returns its status, and the signal that ended it, if one did.
    std::pair<int, int> wait();

#ifdef _WIN32
    PROCESS_INFORMATION process_{};
#else
    // Whether it ended within the time; if not, it is killed.
    bool ends_within(std::chrono::milliseconds time);

    pid_t pid_ = -1;
    int raw_status_ = 0;
#endif
};

#ifdef _WIN32
// Starts logo2dat in dir with the creation flags given, its standard output and error going to
// the files out and err, or its output to stdout_file, a C runtime file over an inheritable
// handle, where one is given. A process that could not start is a failure, and its handles
// are null.
inline PROCESS_INFORMATION start_windows_process(const std::filesystem::path& dir,
                                                 const std::filesystem::path& out,
                                                 const std::filesystem::path& err, int stdout_file,
                                                 DWORD flags)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open = [&](const std::filesystem::path& path) {
        return CreateFileA(path.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput =
        stdout_file >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(stdout_file)) : open(out);
    startup.hStdError = open(err);
    std::string command = "\"" LOGO2DAT_PATH "\"";
    const std::string directory = dir.string();
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(CreateProcessA(LOGO2DAT_PATH, command.data(), nullptr, nullptr, TRUE, flags,
                               nullptr, directory.c_str(), &startup, &process))
        << "cannot start " LOGO2DAT_PATH ": error " << GetLastError();
    if (stdout_file < 0) {
        CloseHandle(startup.hStdOutput);
    }
    CloseHandle(startup.hStdError);
    return process;
}

inline Logo2dat::Logo2dat(const std::filesystem::path& dir, const std::filesystem::path& out,
                          const std::filesystem::path& err, int stdout_file)
    : process_(start_windows_process(dir, out, err, stdout_file, 0))
{
}

inline std::pair<int, int> Logo2dat::wait()
{
    DWORD status = 0;
    WaitForSingleObject(process_.hProcess, INFINITE);
    GetExitCodeProcess(process_.hProcess, &status);
    return {static_cast<int>(status), 0};
}

inline Logo2dat::~Logo2dat()
{
    if (process_.hProcess != nullptr) {
        wait();
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
}
#else
// The program and its arguments that start logo2dat: a build for another machine names the
// emulator it runs under, the kernel needs no setting for it.
inline std::vector<std::string> logo2dat_command()
{
    // A copy of logo2dat, for a run from where the build tree is out of reach.
    const char* const copy = std::getenv("LOGO2DAT_UNDER_TEST");
    const std::string program = copy != nullptr ? copy : LOGO2DAT_PATH;
#ifdef LOGO2DAT_EMULATOR
    return {LOGO2DAT_EMULATOR, program};
#else
    return {program};
#endif
}

// Starts command (a program, found on PATH unless it is a path, and its arguments) in dir, its
// standard output and error going to the files out and err, or its output to stdout_file where
// one is given; not waited for.
inline pid_t start_process(const std::vector<std::string>& command,
                           const std::filesystem::path& dir, const std::filesystem::path& out,
                           const std::filesystem::path& err, int stdout_file = -1)
{
    // Made before the fork: the child only calls what is safe after it.
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out_file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err_file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (chdir(dir.c_str()) != 0 || dup2(stdout_file >= 0 ? stdout_file : out_file, 1) < 0 ||
            dup2(err_file, 2) < 0) {
            _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    EXPECT_GT(pid, 0) << "cannot start " << command[0];
    return pid;
}

inline Logo2dat::Logo2dat(const std::filesystem::path& dir, const std::filesystem::path& out,
                          const std::filesystem::path& err, int stdout_file)
    : pid_(start_process(logo2dat_command(), dir, out, err, stdout_file))
{
}

inline std::pair<int, int> Logo2dat::wait()
{
    if (pid_ > 0 && waitpid(pid_, &raw_status_, 0) == pid_) {
        pid_ = -1;
    }
    const int raw = raw_status_;
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

inline bool Logo2dat::ends_within(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, &raw_status_, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    return false;
}

inline Logo2dat::~Logo2dat()
{
    wait();
}
#endif

// A fresh directory for the program to run in, and one beside it for its captured output.
class EndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        root_ =
            std::filesystem::temp_directory_path() / ("logo2dat-test-" + std::to_string(random()));
        std::filesystem::create_directories(root_ / "work");
        std::filesystem::create_directories(root_ / "captured");
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::permissions(work(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path work() const { return root_ / "work"; }
    std::filesystem::path captured_out() const { return root_ / "captured" / "stdout"; }
    std::filesystem::path captured_err() const { return root_ / "captured" / "stderr"; }

    // stdout_to is a shell redirection of standard output, or empty to capture it; before is
    // a shell command to run first in work(), in the shell that then becomes logo2dat (ulimit).
    Outcome run_logo2dat(const std::string& arguments = "", const std::string& stdout_to = "",
                         const std::string& before = "") const
    {
        const auto quote = [](const std::filesystem::path& path) {
            return "\"" + path.string() + "\"";
        };
        const std::string redirect = stdout_to.empty() ? ">" + quote(captured_out()) : stdout_to;
        const std::string then = before.empty() ? "" : before + " && ";
        std::filesystem::remove(captured_out());
#ifdef _WIN32
        const std::string command = "cd /d " + quote(work()) + " && " + then +
                                    quote(LOGO2DAT_PATH) + arguments + " " + redirect + " 2>" +
                                    quote(captured_err());
        Outcome outcome{std::system(command.c_str()), "", ""};
#else
        std::string program;
        for (const std::string& argument : logo2dat_command()) {
            program += quote(argument) + " ";
        }
        const std::string command = "cd " + quote(work()) + " && " + then + "exec " + program +
                                    arguments + " " + redirect + " 2>" + quote(captured_err());
        const int raw = std::system(command.c_str());
        Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", "",
                        WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
#endif
        return captured(outcome);
    }

    // Starts logo2dat in work(), with its output captured, without waiting for it.
    Logo2dat start_logo2dat(int stdout_file = -1) const
    {
        return Logo2dat(work(), captured_out(), captured_err(), stdout_file);
    }

    Outcome wait_for(Logo2dat& process) const
    {
        const auto [status, signal] = process.wait();
        return captured({status, "", "", signal});
    }

    // A completed run: the reports and logo.dat in expected (logo.dat, stdout.txt, and
    // stderr.txt where the run warns), nothing else.
    void expect_converted(const Outcome& outcome, const std::filesystem::path& expected) const
    {
        const std::filesystem::path warnings = expected / "stderr.txt";
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err,
                  std::filesystem::exists(warnings) ? native_newlines(read_file(warnings)) : "");
        EXPECT_EQ(outcome.out, native_newlines(read_file(expected / "stdout.txt")));
        EXPECT_EQ(read_file(work() / "logo.dat"), read_file(expected / "logo.dat"));
        EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
    }

    void expect_failure(const Outcome& outcome, const std::string& message_start) const
    {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err.rfind(message_start, 0), 0U) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
    }

    std::filesystem::path root_;

private:
    Outcome captured(Outcome outcome) const
    {
        const bool has_out = std::filesystem::exists(captured_out());
        outcome.out = has_out ? read_file(captured_out()) : "";
        outcome.err = read_file(captured_err());
        return outcome;
    }
};

// logo.txt is the example picture and logo.dat holds kOldData: a run must either end with the
// example's logo.dat or leave both files as they were.
class Reliability : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        std::filesystem::copy_file(EXAMPLES_DIR "/logo.txt", work() / "logo.txt");
        write_file(work() / "logo.dat", kOldData);
    }

    // Every file as it was: logo.dat old, nothing beside the two files.
    void expect_untouched() const
    {
        EXPECT_EQ(read_file(work() / "logo.dat"), kOldData);
        EXPECT_EQ(names_in(work()), (std::set<std::string>{"logo.dat", "logo.txt"}));
    }

    std::string new_data() const { return read_file(FIXTURES_DIR "/example/logo.dat"); }

    // The median length of a few whole runs, each of which must complete.
    std::chrono::nanoseconds typical_run_length() const
    {
        std::vector<std::chrono::nanoseconds> lengths;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            Logo2dat process = start_logo2dat();
            EXPECT_EQ(process.wait().first, 0);
            lengths.push_back(std::chrono::steady_clock::now() - start);
        }
        std::sort(lengths.begin(), lengths.end());
        return lengths[lengths.size() / 2];
    }
};

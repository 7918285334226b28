#pragma once

// The one way the tests start logo2dat: natively, under wine (the test program is a Windows
// program there too), under the build's emulator, or under a command that runs it (a shell
// that sets a limit first, strace, unshare), its standard output and error going to files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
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

#ifdef _WIN32
// Whether the test runs under wine, which differs from Windows where the tests say so.
inline bool under_wine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Starts logo2dat in dir with the arguments (as a command line has them after the program's
// name) and the creation flags given, its standard output and error going to the files out and
// err, or its output to stdout_file, a C runtime file over an inheritable handle, and its error
// output to stderr_handle, an inheritable handle, where one is given. A process that could not
// start is a failure, and its handles are null.
inline PROCESS_INFORMATION start_windows_process(const std::filesystem::path& dir,
                                                 const std::filesystem::path& out,
                                                 const std::filesystem::path& err, int stdout_file,
                                                 DWORD flags, const std::string& arguments = "",
                                                 HANDLE stderr_handle = nullptr)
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
    startup.hStdError = stderr_handle != nullptr ? stderr_handle : open(err);
    std::string command = "\"" LOGO2DAT_PATH "\"" + arguments;
    const std::string directory = dir.string();
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(CreateProcessA(LOGO2DAT_PATH, command.data(), nullptr, nullptr, TRUE, flags,
                               nullptr, directory.c_str(), &startup, &process))
        << "cannot start " LOGO2DAT_PATH ": error " << GetLastError();
    if (stdout_file < 0) {
        CloseHandle(startup.hStdOutput);
    }
    if (stderr_handle == nullptr) {
        CloseHandle(startup.hStdError);
    }
    return process;
}
#else
// The logo2dat under test: the built one, or a copy of it that LOGO2DAT_UNDER_TEST names, for
// a run from where the build tree is out of reach.
inline std::string logo2dat_program()
{
    const char* const copy = std::getenv("LOGO2DAT_UNDER_TEST");
    return copy != nullptr ? copy : LOGO2DAT_PATH;
}

// command, then logo2dat (under the build's emulator, if it has one) as its last arguments: a
// build for another machine names the emulator it runs under, the kernel needs no setting for it.
inline std::vector<std::string> then_logo2dat(std::vector<std::string> command = {})
{
#ifdef LOGO2DAT_EMULATOR
    for (const char* argument : {LOGO2DAT_EMULATOR}) {
        command.emplace_back(argument);
    }
#endif
    command.push_back(logo2dat_program());
    return command;
}

// Whether strace is installed and may trace here (in a container it may be refused), for the
// tests that hold a run at a system call, make one fail, or tell a run that never started from
// one that died.
inline bool can_trace()
{
    static const bool can = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
    return can;
}

// Starts command (a program, found on PATH unless it is a path, and its arguments) in dir, its
// standard output and error going to the files out and err, or to stdout_file and stderr_file
// where they are given; not waited for.
inline pid_t start_process(const std::vector<std::string>& command,
                           const std::filesystem::path& dir, const std::filesystem::path& out,
                           const std::filesystem::path& err, int stdout_file = -1,
                           int stderr_file = -1)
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
            dup2(stderr_file >= 0 ? stderr_file : err_file, 2) < 0) {
            _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    EXPECT_GT(pid, 0) << "cannot start " << command[0];
    return pid;
}
#endif

// A logo2dat process started in a directory and not yet waited for.
class Logo2dat {
public:
#ifdef _WIN32
    // Standard output and error go to the files out and err; stdout_file, where given, is the
    // open file to use as standard output instead. arguments follow the program's name.
    Logo2dat(const std::filesystem::path& dir, const std::filesystem::path& out,
             const std::filesystem::path& err, int stdout_file = -1,
             const std::string& arguments = "")
        : process_(start_windows_process(dir, out, err, stdout_file, 0, arguments))
    {
    }
    // Standard output goes to the file out, standard error to stderr_handle, an inheritable
    // handle (the write end of a pipe, say).
    Logo2dat(const std::filesystem::path& dir, const std::filesystem::path& out,
             HANDLE stderr_handle)
        : process_(start_windows_process(dir, out, {}, -1, 0, "", stderr_handle))
    {
    }
#else
    // Standard output and error go to the files out and err; stdout_file, where given, is the
    // open file to use as standard output instead. command runs logo2dat (then_logo2dat).
    Logo2dat(const std::filesystem::path& dir, const std::filesystem::path& out,
             const std::filesystem::path& err, int stdout_file = -1,
             const std::vector<std::string>& command = then_logo2dat())
        : pid_(start_process(command, dir, out, err, stdout_file))
    {
    }
#endif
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

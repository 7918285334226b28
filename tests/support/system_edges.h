#pragma once

// The fixture of the Linux tests at the edges of what the system does to a run: runs held at a
// system call by strace, or made to fail there, started by a caller that set signals its own
// way (tests/end_to_end/trap_system_call.cpp), and what such a run left in its process status.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "logo2dat_process.h"
#include "run_fixtures.h"
#include "sanitizers.h"

inline bool have(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether PID namespaces can be made here, as a container's: root, unshare and a kernel that
// lets it.
inline bool can_make_pid_namespaces()
{
    static const bool can = geteuid() == 0 && have("unshare") &&
                            std::system("unshare --pid --fork true >/dev/null 2>&1") == 0;
    return can;
}

// The state letter of a process (R, S, D, Z, t, ...), or '?' once it is gone.
inline char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : '?';
}

// The process's signal masks as /proc shows them: blocked, and pending (for the process and its
// thread together), each a bit per signal, signal 1 the lowest.
struct SignalMasks {
    unsigned long long blocked = 0;
    unsigned long long pending = 0;
};

inline SignalMasks signal_masks(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    SignalMasks masks;
    for (std::string line; std::getline(status, line);) {
        const std::string field = line.substr(0, line.find(':'));
        if (field == "SigBlk" || field == "SigPnd" || field == "ShdPnd") {
            const unsigned long long value =
                std::stoull(line.substr(field.size() + 1), nullptr, 16);
            (field == "SigBlk" ? masks.blocked : masks.pending) |= value;
        }
    }
    return masks;
}

inline unsigned long long bit_of(int signal)
{
    return 1ULL << (signal - 1);
}

class SystemEdges : public Reliability {
protected:
#ifdef UNDER_ADDRESS_SANITIZER
    // The runs started here are about signals and traced by strace: AddressSanitizer must leave
    // SIGSEGV, SIGBUS and SIGFPE to the run (its own handlers would take them even where the
    // caller ignores them), and LeakSanitizer, which cannot check a traced process and fails it
    // as it ends, must stay out. Every other test's runs keep both.
    void SetUp() override
    {
        Reliability::SetUp();
        const char* const options = std::getenv("ASAN_OPTIONS");
        had_options_ = options != nullptr;
        options_ = had_options_ ? options : "";
        const std::string ours = ":detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
        setenv("ASAN_OPTIONS", (options_ + ours).c_str(), 1);
    }
    void TearDown() override
    {
        if (had_options_) {
            setenv("ASAN_OPTIONS", options_.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
        Reliability::TearDown();
    }
#endif

    std::set<std::string> temporary_names() const
    {
        std::set<std::string> names;
        for (const std::string& name : names_in(work())) {
            if (name.rfind(".logo.dat.", 0) == 0) {
                names.insert(name);
            }
        }
        return names;
    }

    // A run of logo2dat under strace, which holds each of the calls that injections names (in
    // strace's -e inject= form) for a while, or makes them fail, with shell_first run by the
    // shell that becomes logo2dat, environment, where given, as its whole environment, and
    // caller, where given, the command that starts that shell (trap_system_call and its
    // options). Standard error goes to stderr_file where one is given; the trace, of the shell
    // and the run, to trace_file_.
    struct HeldRun {
        pid_t tracer = -1;
        pid_t logo2dat = -1;  // once known
        std::string temporary;
        bool ended = false;
        int status = 0;  // the tracer's, once it has ended
    };

    HeldRun start_traced(const std::vector<std::string>& injections,
                         const std::string& shell_first = "",
                         const std::vector<std::string>& environment = {},
                         const std::vector<std::string>& caller = {}, int stderr_file = -1) const
    {
        std::vector<std::string> command;
        if (!environment.empty()) {
            command = {"env", "-i"};
            command.insert(command.end(), environment.begin(), environment.end());
        }
        command.insert(command.end(), {"strace", "-f", "-o", trace_file_.string()});
        for (const std::string& injection : injections) {
            command.insert(command.end(), {"-e", "inject=" + injection});
        }
        command.insert(command.end(), caller.begin(), caller.end());
        // The shell writes its process id, which exec hands on to logo2dat.
        command.insert(command.end(),
                       {"/bin/sh", "-c", shell_first + "echo $$ > \"$0\" && exec \"$@\"",
                        pid_file().string()});
        HeldRun run;
        run.tracer = start_process(then_logo2dat(command), work(), captured_out(), captured_err(),
                                   -1, stderr_file);
        return run;
    }

    // The run's process id, once its shell has written it; -1 if the run ended first.
    int wait_for_pid(HeldRun& run) const
    {
        for (int wait = 0; wait < 1000 && run.logo2dat <= 0; ++wait) {
            // Whole once it ends with the newline.
            if (const std::string pid = read_if_there(pid_file());
                !pid.empty() && pid.back() == '\n') {
                run.logo2dat = std::stoi(pid);
            } else if (waitpid(run.tracer, &run.status, WNOHANG) == run.tracer) {
                run.ended = true;
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return run.logo2dat;
    }

    // start_traced, then a wait for the new file to appear, or for the run to end without one.
    HeldRun start_held(const std::vector<std::string>& injections,
                       const std::string& shell_first = "",
                       const std::vector<std::string>& environment = {},
                       const std::vector<std::string>& caller = {}) const
    {
        HeldRun run = start_traced(injections, shell_first, environment, caller);
        for (int wait = 0; wait < 1000 && temporary_names().empty(); ++wait) {
            if (waitpid(run.tracer, &run.status, WNOHANG) == run.tracer) {
                run.ended = true;
                return run;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::set<std::string> made = temporary_names();
        EXPECT_EQ(made.size(), 1U) << "the run never made its new file";
        if (!made.empty()) {
            run.temporary = *made.begin();
            wait_for_pid(run);
        }
        return run;
    }

    // Sends signal to the started run again and again, until it ends: it must complete, with
    // the new logo.dat and nothing beside it, as a signal that the caller set aside leaves it.
    void expect_completed_while_sent_again_and_again(HeldRun& run, int signal) const
    {
        ASSERT_GT(wait_for_pid(run), 0);
        int sent = 0;
        while (!run.ended) {
            sent += kill(run.logo2dat, signal) == 0 ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            run.ended = waitpid(run.tracer, &run.status, WNOHANG) == run.tracer;
        }
        EXPECT_GT(sent, 0);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
            << "status " << run.status << " after " << sent
            << " sent: " << read_file(captured_err());
        EXPECT_EQ(read_file(work() / "logo.dat"), new_data());
        EXPECT_TRUE(holds_only(work(), kRunFiles));
    }

    // The status of the tracer, which strace gives as logo2dat's: its exit status, or the
    // signal that ended it, by which strace then ends itself.
    static int wait_for_tracer(HeldRun& run)
    {
        if (!run.ended) {
            EXPECT_EQ(waitpid(run.tracer, &run.status, 0), run.tracer);
            run.ended = true;
        }
        return run.status;
    }

    // Where in a run a call is, for strace's when=: the first call named in calls, whose line
    // holds containing, that comes after the first line of the run's trace to hold after, as
    // its name and its number among the calls of that name. From a whole run in a directory
    // of its own, traced; name is empty if there is none.
    struct CallAt {
        std::string name;
        int number = 0;
    };

    CallAt first_call_after(const std::string& after, const std::set<std::string>& calls,
                            const std::string& containing = "") const
    {
        const std::filesystem::path probe = root_ / "probe";
        std::filesystem::create_directories(probe);
        std::filesystem::copy_file(work() / "logo.txt", probe / "logo.txt");
        write_file(probe / "logo.dat", kOldData);
        const std::filesystem::path trace = root_ / "captured" / "probe-trace";
        const pid_t tracer =
            start_process(then_logo2dat({"strace", "-o", trace.string()}), probe,
                          root_ / "captured" / "probe-out", root_ / "captured" / "probe-err");
        int status = 0;
        EXPECT_EQ(waitpid(tracer, &status, 0), tracer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the traced run failed";
        std::map<std::string, int> seen;
        bool past = false;
        std::istringstream lines(read_file(trace));
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find('('));
            const int number = ++seen[name];
            if (past && calls.count(name) != 0 && line.find(containing) != std::string::npos) {
                return {name, number};
            }
            past = past || line.find(after) != std::string::npos;
        }
        return {};
    }

    std::filesystem::path pid_file() const
    {
        return root_ / "captured" / "pid";
    }

    // Where start_traced writes its trace: nowhere, unless a case needs it.
    std::filesystem::path trace_file_ = "/dev/null";

    // The names of the new files that the trace shows a run to have made, in the order made.
    static std::vector<std::string> created_names(const std::string& trace)
    {
        std::vector<std::string> names;
        std::istringstream lines(trace);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t start = line.find("\".logo.dat.");
            const std::size_t end = line.find('"', start + 1);
            const bool made = line.find("O_CREAT") != std::string::npos &&
                              line.find(") = ") != std::string::npos &&
                              line.find(") = -1") == std::string::npos;
            if (start != std::string::npos && end != std::string::npos && made) {
                names.push_back(line.substr(start + 1, end - start - 1));
            }
        }
        return names;
    }

    // Whether name is one that a run draws: ".logo.dat." and twelve lowercase letters and
    // digits, which no two runs share.
    static bool is_drawn_name(const std::string& name)
    {
        const std::string start = ".logo.dat.";
        if (name.size() != start.size() + 12 || name.rfind(start, 0) != 0) {
            return false;
        }
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(start.size()), name.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
    }

    static std::string read_if_there(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

#ifdef UNDER_ADDRESS_SANITIZER
private:
    bool had_options_ = false;
    std::string options_;
#endif
};

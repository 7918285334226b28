#pragma once

// Holding the run's files open on Windows, as virus scanners, indexers, sync clients and
// editors do: from a thread of the test itself, so that nothing but its polling stands between
// the making of a file and its hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

#include "logo2dat_process.h"

// A hang check, not a measure: what it waits for takes a fraction of this.
inline constexpr DWORD kHangMilliseconds = 60000;

// Opens path for reading as virus scanners, indexers and sync clients do, sharing reading and
// writing but not deletion, so that neither a rename nor a removal of it can succeed meanwhile.
inline HANDLE open_as_a_scanner(const std::filesystem::path& path)
{
    return CreateFileA(path.string().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Waits for the new file of run, in dir, and opens it as a scanner does; sets name to its
// name. INVALID_HANDLE_VALUE, with a failure, if the run ends first.
inline HANDLE catch_new_file(const Logo2dat& run, const std::filesystem::path& dir,
                             std::string& name)
{
    const std::string pattern = (dir / ".logo.dat.*").string();
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(run.process_.hProcess, 0) == WAIT_TIMEOUT &&
           GetTickCount() - start < kHangMilliseconds) {
        WIN32_FIND_DATAA found{};
        const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            const HANDLE held = open_as_a_scanner(dir / found.cFileName);
            if (held != INVALID_HANDLE_VALUE) {
                name = found.cFileName;
                return held;
            }
        }
        Sleep(1);
    }
    ADD_FAILURE() << "the run ended, or hung, before its temporary file could be held";
    return INVALID_HANDLE_VALUE;
}

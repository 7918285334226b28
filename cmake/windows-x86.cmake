# Cross-compiles the 32-bit Windows console program with Debian's mingw-w64 (package
# g++-mingw-w64-i686) and runs what it builds under wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(triple i686-w64-mingw32)
# The posix flavour: its C++ runtime has std::thread and std::mutex, which GoogleTest uses.
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A bare Windows has none of the MinGW runtime DLLs: link the C, C++ and thread runtimes in
# (LOGO2DAT_LINK_STATICALLY, which CMakeLists.txt applies to every program). The oldest Windows
# the programs run on is XP (5.1): the headers offer no newer call, and the PE header says so,
# as a loader checks.
set(LOGO2DAT_LINK_STATICALLY TRUE)
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--major-os-version,5,--minor-os-version,1,--major-subsystem-version,5,--minor-subsystem-version,1")

# wine runs the tests alone: a build without them (BUILD_TESTING OFF, as the release's rebuild
# by packaging/verify-release.sh has it) needs none, and try_compile's projects run nothing.
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile AND (BUILD_TESTING OR NOT DEFINED BUILD_TESTING))
    find_program(WINE wine REQUIRED)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE})
endif()

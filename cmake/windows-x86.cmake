# Cross-compiles the 32-bit Windows console program with Debian's mingw-w64 (package
# g++-mingw-w64-i686) and runs what it builds under wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

include("${CMAKE_CURRENT_LIST_DIR}/cross-programs.cmake")

set(triple i686-w64-mingw32)
# The posix flavour: its C++ runtime has std::thread and std::mutex, which GoogleTest uses.
logo2dat_cross_program(LOGO2DAT_CROSS_CXX ${triple}-g++-posix g++-mingw-w64-i686-posix)
logo2dat_cross_program(LOGO2DAT_CROSS_CC ${triple}-gcc-posix gcc-mingw-w64-i686-posix)
logo2dat_cross_program(LOGO2DAT_CROSS_RC ${triple}-windres binutils-mingw-w64-i686)
# CMake checks a C compiler too where the resource compiler is enabled.
set(CMAKE_C_COMPILER ${LOGO2DAT_CROSS_CC})
set(CMAKE_CXX_COMPILER ${LOGO2DAT_CROSS_CXX})
set(CMAKE_RC_COMPILER ${LOGO2DAT_CROSS_RC})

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

logo2dat_cross_emulator(wine wine)

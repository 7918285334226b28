# How the toolchain files of the cross builds (cmake/NAME.cmake) find their programs: each by
# its name on PATH, and where it is missing, a message that names the Debian package that has
# it, before CMake's own check of the compiler would fail without one.

# logo2dat_cross_program(<variable> <program> <Debian package>): <variable>, the program's path.
macro(logo2dat_cross_program variable program package)
    find_program(${variable} ${program})
    if(NOT ${variable})
        message(FATAL_ERROR "${program} not found: this cross build needs it (Debian: ${package})")
    endif()
endmacro()

# logo2dat_cross_emulator(<program> <Debian package>): the program that runs what this build
# makes, for the tests (CMAKE_CROSSCOMPILING_EMULATOR). The tests alone run it: a build without
# them (BUILD_TESTING OFF, as the rebuild of a release by packaging/verify-release.sh has it)
# needs none, and neither do try_compile's projects, which run nothing.
macro(logo2dat_cross_emulator program package)
    get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
    if(NOT in_try_compile AND (BUILD_TESTING OR NOT DEFINED BUILD_TESTING))
        string(MAKE_C_IDENTIFIER "LOGO2DAT_${program}" emulator_variable)
        string(TOUPPER "${emulator_variable}" emulator_variable)
        logo2dat_cross_program(${emulator_variable} ${program} "${package}")
        set(CMAKE_CROSSCOMPILING_EMULATOR ${${emulator_variable}})
    endif()
endmacro()

# How every test of the project is registered: logo2dat_add_test for a command,
# logo2dat_add_gtest for a GoogleTest program, logo2dat_add_windows_check(s) for the checks of
# a built exe, and logo2dat_require_wine for a test that runs a Windows program. Included by the
# top-level CMakeLists.txt before anything that registers a test; tests/CMakeLists.txt and its
# folders use it.
#
# Every test has at least one label, which says what it is about.

# Under wine, paths are seen from the Windows side: the Linux root is drive Z:.
set(LOGO2DAT_HOST_ROOT "")
if(CMAKE_CROSSCOMPILING AND WIN32)
    set(LOGO2DAT_HOST_ROOT "Z:")
endif()
# Whether this build's programs run under wine, or, for a Linux program built for another
# machine, under an emulator that a test names on the command line (no binfmt_misc needed).
set(LOGO2DAT_UNDER_WINE FALSE)
set(LOGO2DAT_UNDER_EMULATOR FALSE)
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
    set(LOGO2DAT_UNDER_WINE TRUE)
elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    set(LOGO2DAT_UNDER_EMULATOR TRUE)
endif()
# logo2dat as a test script runs it: under the emulator, if the build has one.
set(LOGO2DAT_COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "$<TARGET_FILE:logo2dat>")

set(LOGO2DAT_FIXTURES_DIR "${CMAKE_CURRENT_LIST_DIR}/fixtures")
set(LOGO2DAT_EXE_CHECKS_DIR "${CMAKE_CURRENT_LIST_DIR}/exe_checks")

# The one wineserver that every wine test of a run shares, started before the first of them
# (tests/support/wine-server.sh says why), and the environment wine runs in.
set(LOGO2DAT_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine" WINEARCH=win32 WINEDEBUG=-all)
function(logo2dat_require_wine test)
    get_property(defined GLOBAL PROPERTY logo2dat_wine_fixture_defined)
    if(NOT defined)
        set_property(GLOBAL PROPERTY logo2dat_wine_fixture_defined TRUE)
        set(server "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/support/wine-server.sh")
        add_test(NAME wine_start COMMAND "${server}" start)
        add_test(NAME wine_stop COMMAND "${server}" stop)
        set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
        set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
        set_tests_properties(wine_start wine_stop PROPERTIES LABELS wine
                             ENVIRONMENT "${LOGO2DAT_WINE_ENVIRONMENT}")
    endif()
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${LOGO2DAT_WINE_ENVIRONMENT}")
    set_property(TEST ${test} APPEND PROPERTY LABELS wine)
endfunction()

# logo2dat_add_test(<name> LABELS <label>... [WINE | RUNS_LOGO2DAT] [NEEDS <found>...]
#                   [FIXTURE_SETUP <fixture> | FIXTURE_CLEANUP <fixture>] [FIXTURES <fixture>...]
#                   [LOCKS <resource>...] [ENVIRONMENT <variable>=<value>...]
#                   [PROPERTIES <property> <value>...] COMMAND <command>...)
#
# WINE: the command runs a Windows program under wine. RUNS_LOGO2DAT: it runs this build's
# programs, so under wine when they are Windows programs. NEEDS: variables that must be true
# (a program found, say) for the test to run; where one is not, the test is registered but
# disabled, and the configure step says so. ENVIRONMENT: variables set for the command.
#
# Tests run in parallel: what a test shares with others is said here. FIXTURE_SETUP: it makes
# the files of <fixture>, before every test with FIXTURES <fixture>, which reads them;
# FIXTURE_CLEANUP: it runs after all of those. LOCKS: no other test that names <resource> runs
# at the same time.
function(logo2dat_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "WINE;RUNS_LOGO2DAT" "FIXTURE_SETUP;FIXTURE_CLEANUP"
                          "LABELS;NEEDS;FIXTURES;LOCKS;ENVIRONMENT;PROPERTIES;COMMAND")
    if(NOT arg_LABELS OR NOT arg_COMMAND OR arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "logo2dat_add_test(${name}): a test needs LABELS and a COMMAND, "
                            "and nothing else: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    add_test(NAME ${name} COMMAND ${arg_COMMAND})
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" ${arg_PROPERTIES})
    foreach(pair IN ITEMS FIXTURE_SETUP=FIXTURES_SETUP FIXTURE_CLEANUP=FIXTURES_CLEANUP
                          FIXTURES=FIXTURES_REQUIRED LOCKS=RESOURCE_LOCK ENVIRONMENT=ENVIRONMENT)
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 ours)
        list(GET pair 1 ctest_property)
        if(arg_${ours})
            set_property(TEST ${name} APPEND PROPERTY ${ctest_property} ${arg_${ours}})
        endif()
    endforeach()
    if(arg_WINE OR (arg_RUNS_LOGO2DAT AND LOGO2DAT_UNDER_WINE))
        logo2dat_require_wine(${name})
    endif()
    foreach(need IN LISTS arg_NEEDS)
        if(NOT ${need})
            set_tests_properties(${name} PROPERTIES DISABLED TRUE)
            set_property(GLOBAL APPEND PROPERTY logo2dat_unmet_needs ${need})
            set_property(GLOBAL APPEND PROPERTY logo2dat_disabled_by_${need} ${name})
        endif()
    endforeach()
endfunction()

# logo2dat_describe_need(<variable> <what>): what a test that NEEDS <variable> lacks where it is
# false, for the line that configure prints about it: a program and its Debian package, say.
function(logo2dat_describe_need variable what)
    set_property(GLOBAL PROPERTY logo2dat_need_${variable} "${what}")
endfunction()

# logo2dat_find_program(<variable> <program> PACKAGE <Debian package>): find_program, and the
# description of what a test that NEEDS <variable> lacks where it is not found.
function(logo2dat_find_program variable program)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "PACKAGE" "")
    find_program(${variable} ${program})
    logo2dat_describe_need(${variable} "${program} (Debian: ${arg_PACKAGE})")
endfunction()

# logo2dat_cannot_run(<what>...): says, at the end of configure, that some tests will not run here
# for want of <what>, a line each. Where every test must run (the environment variable
# LOGO2DAT_REQUIRE_EVERY_TEST is 1, as CI has it), configure fails instead, listing them all;
# and a test that skips at run time (LOGO2DAT_SKIP in the C++, status 77 in a script) fails.
function(logo2dat_cannot_run)
    string(JOIN "" what ${ARGV})
    set_property(GLOBAL APPEND PROPERTY logo2dat_cannot_run "${what}")
endfunction()

function(logo2dat_say_what_will_not_run)
    get_property(needs GLOBAL PROPERTY logo2dat_unmet_needs)
    list(REMOVE_DUPLICATES needs)
    foreach(need IN LISTS needs)
        get_property(what GLOBAL PROPERTY logo2dat_need_${need})
        get_property(tests GLOBAL PROPERTY logo2dat_disabled_by_${need})
        if(NOT what)
            set(what "${need}")
        endif()
        list(JOIN tests ", " tests)
        logo2dat_cannot_run("Missing ${what}: these tests will not run: ${tests}")
    endforeach()
    get_property(lines GLOBAL PROPERTY logo2dat_cannot_run)
    if(lines AND "$ENV{LOGO2DAT_REQUIRE_EVERY_TEST}" STREQUAL "1")
        list(JOIN lines "\n" lines)
        message(FATAL_ERROR "LOGO2DAT_REQUIRE_EVERY_TEST is 1, and these tests cannot run:\n"
                            "${lines}")
    endif()
    foreach(line IN LISTS lines)
        message(STATUS "${line}")
    endforeach()
endfunction()
cmake_language(DEFER CALL logo2dat_say_what_will_not_run)

# Whether the tests are set up by root, who may write anywhere: cases that would test that a
# user cannot then run as nobody instead (logo2dat_add_gtest's AS_NON_ROOT).
set(LOGO2DAT_AS_ROOT FALSE)
if(CMAKE_HOST_UNIX)
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
        set(LOGO2DAT_AS_ROOT TRUE)
    endif()
endif()

# logo2dat_add_gtest_cases(<name> LABELS <label>... [NO_SKIP] [PROPERTIES <property> <value>...]
#                          COMMAND <command>...)
#
# A test of a GoogleTest program's cases that the command selects (--gtest_filter): it fails
# unless one case at least has run, so that a filter left behind by a rename fails at once.
# NO_SKIP: a case that skips fails the test.
function(logo2dat_add_gtest_cases name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_SKIP" "" "LABELS;PROPERTIES;COMMAND")
    set(ran "\\[  PASSED  \\] [1-9]")
    set(failed "\\[  FAILED  \\]")
    set(skipped "\\[  SKIPPED \\]")
    if(arg_NO_SKIP)
        set(properties PASS_REGULAR_EXPRESSION "${ran}"
                       FAIL_REGULAR_EXPRESSION "${failed}|${skipped}")
    else()
        set(properties PASS_REGULAR_EXPRESSION "${ran}|${skipped} [1-9]"
                       FAIL_REGULAR_EXPRESSION "${failed}" SKIP_REGULAR_EXPRESSION "${skipped}")
    endif()
    logo2dat_add_test(${name} LABELS ${arg_LABELS} PROPERTIES ${properties} ${arg_PROPERTIES}
                      COMMAND ${arg_COMMAND})
endfunction()

# logo2dat_unoptimized(<target>): the test program <target> compiled without optimization, in
# every build type. What it tests is the tool, built as the build type says (the programs it
# starts, the library it links); its own code does little work, and GoogleTest's templates
# compile in half the time or less without it, in each of the builds that CI runs.
function(logo2dat_unoptimized target)
    if(NOT MSVC)
        target_compile_options(${target} PRIVATE -O0)
    endif()
endfunction()

# logo2dat_add_gtest(<target> LABELS <label> [STARTS_LOGO2DAT] [AS_NON_ROOT] SOURCES <source>...)
#
# A GoogleTest program, linked against the tool's library, each case a test of its own (under
# wine, the whole program one test, or four shards of it where it starts logo2dat: listing its
# cases would start wine before the shared server is up). STARTS_LOGO2DAT: its cases run the
# built program, which it is told where to find. AS_NON_ROOT: its suite AsNonRoot holds cases
# that cannot test anything as root, who may write anywhere; they are one test,
# <target>_as_non_root, where the tests are set up by another user, and <target>_as_nobody
# where they are set up by root, which runs them as nobody, from copies of the programs (the
# build tree may be out of nobody's reach).
function(logo2dat_add_gtest target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "STARTS_LOGO2DAT;AS_NON_ROOT" "" "LABELS;SOURCES")
    add_executable(${target} ${arg_SOURCES})
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/support")
    target_link_libraries(${target} PRIVATE logo2dat_core GTest::gtest_main)
    logo2dat_unoptimized(${target})
    # How logo2dat and the test program are linked, as the build knows.
    target_compile_definitions(${target} PRIVATE
        FIXTURES_DIR="${LOGO2DAT_HOST_ROOT}${LOGO2DAT_FIXTURES_DIR}"
        EXAMPLES_DIR="${LOGO2DAT_HOST_ROOT}${PROJECT_SOURCE_DIR}/examples"
        LOGO2DAT_LINKED_WITH_MUSL=$<BOOL:${LOGO2DAT_LINKED_WITH_MUSL}>
        TESTS_ARE_STATIC=$<BOOL:${LOGO2DAT_TESTS_ARE_STATIC}>)
    if(MSVC)
        # The tests build the messages they expect with std::strerror, which MSVC deprecates.
        target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
    endif()
    if(arg_STARTS_LOGO2DAT)
        target_compile_definitions(${target} PRIVATE
            LOGO2DAT_PATH="${LOGO2DAT_HOST_ROOT}$<TARGET_FILE:logo2dat>")
        add_dependencies(${target} logo2dat)
        if(LOGO2DAT_UNDER_EMULATOR)
            # The emulator and its arguments, as the start of the command that runs logo2dat.
            list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\",\"" emulator)
            target_compile_definitions(${target} PRIVATE LOGO2DAT_EMULATOR="${emulator}")
        elseif(LOGO2DAT_UNDER_WINE)
            # wine itself, for a case that starts the run from a Linux shell (a Unix pipe).
            list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 wine_program)
            target_compile_definitions(${target} PRIVATE WINE_PATH="${wine_program}")
        endif()
    endif()
    if(LOGO2DAT_UNDER_WINE)
        if(NOT arg_STARTS_LOGO2DAT)
            logo2dat_add_test(${target} LABELS ${arg_LABELS} WINE COMMAND ${target})
            return()
        endif()
        # A program that starts logo2dat spends minutes under wine, a case at a time: in
        # shards, as GoogleTest deals its cases out, that run side by side.
        set(shards 4)
        math(EXPR last "${shards} - 1")
        foreach(shard RANGE ${last})
            logo2dat_add_test(${target}_shard_${shard} LABELS ${arg_LABELS} WINE
                              ENVIRONMENT GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard}
                              COMMAND ${target})
        endforeach()
        return()
    endif()
    list(LENGTH arg_LABELS count)
    if(NOT count EQUAL 1)
        # gtest_discover_tests hands its properties on as a flat list, which splits a list value.
        message(FATAL_ERROR "logo2dat_add_gtest(${target}): one label, not ${arg_LABELS}")
    endif()
    set(filter "")
    if(arg_AS_NON_ROOT)
        set(filter TEST_FILTER "-AsNonRoot.*")
        if(NOT LOGO2DAT_AS_ROOT)
            logo2dat_add_gtest_cases(${target}_as_non_root LABELS ${arg_LABELS}
                                     COMMAND ${target} --gtest_filter=AsNonRoot.*)
        elseif(CMAKE_CROSSCOMPILING)
            message(STATUS "As root, in a build for another machine: the cases of AsNonRoot in "
                           "${target} do not run (nobody would have to run the emulator)")
        else()
            find_program(setpriv_PATH setpriv)
            logo2dat_add_gtest_cases(${target}_as_nobody LABELS ${arg_LABELS} root NO_SKIP
                COMMAND sh "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/support/run_as_nobody.sh"
                        "${setpriv_PATH}" "$<TARGET_FILE:${target}>" "$<TARGET_FILE:logo2dat>"
                        "AsNonRoot.*")
            if(NOT setpriv_PATH)
                logo2dat_cannot_run("Missing setpriv (Debian: util-linux): as root, the cases of "
                                    "AsNonRoot in ${target} cannot run as nobody")
                set_tests_properties(${target}_as_nobody PROPERTIES DISABLED TRUE)
            endif()
        endif()
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${filter}
                         PROPERTIES LABELS ${arg_LABELS})
endfunction()

# logo2dat_add_windows_check(<name> <imports|instructions|resources> EXECUTABLE <file.exe>
#                            LABELS <label>... OBJDUMP <objdump> NM <nm> CXX <mingw-w64 g++>
#                            WINDRES <windres> [PROPERTIES <property> <value>...])
#
# One check of a built Windows exe, by its script in tests/exe_checks/check-<check>.cmake.
function(logo2dat_add_windows_check name check)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "EXECUTABLE;OBJDUMP;NM;CXX;WINDRES"
                          "LABELS;PROPERTIES")
    set(tools "")
    if(check STREQUAL "imports")
        set(tools "-DOBJDUMP=${arg_OBJDUMP}" "-DNM=${arg_NM}" "-DCXX=${arg_CXX}")
    elseif(check STREQUAL "instructions")
        set(tools "-DOBJDUMP=${arg_OBJDUMP}")
    elseif(check STREQUAL "resources")
        # One argument, however many the list holds.
        string(REPLACE ";" "\\;" supported "${LOGO2DAT_SUPPORTED_WINDOWS}")
        set(tools "-DWINDRES=${arg_WINDRES}" "-DVERSION=${PROJECT_VERSION}"
                  "-DTEXT_VERSION=${LOGO2DAT_VERSION}" "-DSUPPORTED_WINDOWS=${supported}")
    else()
        message(FATAL_ERROR "logo2dat_add_windows_check(${name}): no check ${check}")
    endif()
    logo2dat_add_test(${name} LABELS ${arg_LABELS} PROPERTIES ${arg_PROPERTIES}
        COMMAND "${CMAKE_COMMAND}" ${tools} "-DEXECUTABLE=${arg_EXECUTABLE}"
                -P "${LOGO2DAT_EXE_CHECKS_DIR}/check-${check}.cmake")
endfunction()

# logo2dat_add_windows_checks(<prefix> EXECUTABLE <file.exe> LABELS <label>... OBJDUMP <objdump>
#                             NM <nm> CXX <mingw-w64 g++> WINDRES <windres>)
#
# The checks of a built Windows exe (of this build, or of the release's nested one), as
# <prefix>exe_...: it runs on XP and later, on a Pentium Pro and later, and shows its version
# and manifest.
function(logo2dat_add_windows_checks prefix)
    foreach(check IN ITEMS "runs_on_windows_xp_and_later imports"
                           "runs_on_a_pentium_pro_and_later instructions"
                           "shows_its_version_and_manifest resources")
        separate_arguments(check)
        list(GET check 0 name)
        list(GET check 1 script)
        logo2dat_add_windows_check(${prefix}exe_${name} ${script} ${ARGN})
    endforeach()
endfunction()

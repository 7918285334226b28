# The tests of the release packages, as a user gets them, for every package of the table of
# release targets: a setup fixture makes them (unless the release workflow's package step has)
# and unpacks them, then each check is a test of its own. Then the tests of the packing itself.

set(check "${CMAKE_CURRENT_LIST_DIR}/check-packages.sh")
set(check_args "${PROJECT_BINARY_DIR}" "${PROJECT_VERSION}" "${PROJECT_SOURCE_DIR}")
add_test(NAME packages_unpack
         COMMAND "${bash_PATH}" "${check}" unpack ${check_args} ${release_programs})
set_tests_properties(packages_unpack PROPERTIES FIXTURES_SETUP packages TIMEOUT 600
                     ENVIRONMENT "CPACK=${CMAKE_CPACK_COMMAND}")

foreach(test IN ITEMS checksums modes_owners_times contents man_page)
    add_test(NAME package_${test} COMMAND "${bash_PATH}" "${check}" ${test} ${check_args})
endforeach()
set_tests_properties(package_modes_owners_times PROPERTIES
                     ENVIRONMENT "SOURCE_DATE_EPOCH=${LOGO2DAT_EPOCH}")

find_program(lintian_PATH lintian REQUIRED)
foreach(package IN LISTS LOGO2DAT_RELEASE_PACKAGES)
    set(target ${release_${package}_TARGET})
    set(kind ${release_${package}_KIND})
    set(runner ${release_${target}_RUNNER})
    set(test package_${package}_converts_the_example)
    add_test(NAME ${test} COMMAND "${bash_PATH}" "${check}" run ${check_args} ${package} example
                                  ${runner})
    set(runs ${test})
    if(kind STREQUAL "zip")
        # Its own examples\logo.txt, with CR LF line ends, gives the same logo.dat.
        set(test package_${package}_converts_its_own_example)
        add_test(NAME ${test}
                 COMMAND "${bash_PATH}" "${check}" run ${check_args} ${package}
                         logo2dat-${PROJECT_VERSION}-${target}/examples/logo.txt ${runner})
        list(APPEND runs ${test})
    elseif(kind STREQUAL "tarball" AND release_${target}_MACHINE)
        add_test(NAME package_${package}_program_is_static_musl_and_small
                 COMMAND "${bash_PATH}" "${check}" static_program ${check_args} ${package}
                         "${release_${target}_MACHINE}")
    elseif(kind STREQUAL "deb")
        add_test(NAME package_${package}_installed_size_counts_its_files
                 COMMAND "${bash_PATH}" "${check}" installed_size ${check_args} ${package})
        add_test(NAME package_${package}_passes_lintian
                 COMMAND "${lintian_PATH}" --fail-on error,warning --info --display-info --pedantic
                         "${PROJECT_BINARY_DIR}/packages/${release_${package}_FILE}")
        set_tests_properties(package_${package}_passes_lintian PROPERTIES TIMEOUT 300)
    endif()
    # wine, or an emulator named on the command line, so that binfmt_misc plays no part.
    if(runner STREQUAL "wine")
        # Under the one wineserver of the test run, as in the Windows build's tests.
        foreach(test IN LISTS runs)
            logo2dat_require_wine(${test})
        endforeach()
    elseif(runner)
        list(GET runner 0 emulator)
        string(MAKE_C_IDENTIFIER "${emulator}" name)
        find_program(${name}_PATH ${emulator})
        set_tests_properties(${runs} PROPERTIES LABELS emulator)
        if(NOT ${name}_PATH)
            message(WARNING "${emulator} not found: the ${target} programs of the packages will "
                            "not be run")
            set_tests_properties(${runs} PROPERTIES DISABLED TRUE)
        endif()
    endif()
endforeach()

# The source archive builds and passes its tests where there is no git: a minute or two, run
# in the release workflow (the only one with packages) and left out by `ctest -LE slow`.
add_test(NAME package_source_builds_and_passes_its_tests_without_git
         COMMAND "${bash_PATH}" "${check}" source_builds_without_git ${check_args})
set_tests_properties(package_source_builds_and_passes_its_tests_without_git PROPERTIES
                     TIMEOUT 1800 LABELS slow)

# The Windows exe of each windows- target, as the Windows build's own tests check it.
foreach(target IN LISTS LOGO2DAT_RELEASE_TARGETS)
    if(NOT target MATCHES "^windows-")
        continue()
    endif()
    foreach(tool IN ITEMS objdump nm windres g++-posix)
        string(MAKE_C_IDENTIFIER "i686-w64-mingw32-${tool}" name)
        find_program(${name}_PATH i686-w64-mingw32-${tool} REQUIRED)
    endforeach()
    logo2dat_add_windows_checks(released_ EXECUTABLE "${release_${target}_PROGRAM}" LABELS package
                                OBJDUMP "${i686_w64_mingw32_objdump_PATH}"
                                NM "${i686_w64_mingw32_nm_PATH}"
                                CXX "${i686_w64_mingw32_g___posix_PATH}"
                                WINDRES "${i686_w64_mingw32_windres_PATH}")
endforeach()

get_directory_property(tests TESTS)
list(FILTER tests INCLUDE REGEX "^package_")
set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED packages)
set_property(TEST ${tests} packages_unpack APPEND PROPERTY LABELS package)

# --- The packing itself: cpack in the cases a user meets ------------------------------------
#
# Each runs cpack again. One writes into the build's packages directory, which every package
# test reads: they take turns.
set(packing "${CMAKE_CURRENT_LIST_DIR}/check-packing.sh")
foreach(case IN ITEMS "unreleased=with_the_version_still_unreleased"
                     "newer=with_a_newer_release")
    string(REPLACE "=" ";" case "${case}")
    list(GET case 0 change)
    list(GET case 1 name)
    add_test(NAME packing_refuses_a_changelog_${name}
             COMMAND "${bash_PATH}" "${packing}" refuses_another_changelog "${PROJECT_BINARY_DIR}"
                     ${change} "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
endforeach()
add_test(NAME packing_refuses_a_umask_other_than_022
         COMMAND "${bash_PATH}" "${packing}" refuses_another_umask "${PROJECT_BINARY_DIR}")
foreach(where IN ITEMS packages prefix)
    add_test(NAME packing_into_${where}_keeps_other_files
             COMMAND "${bash_PATH}" "${packing}" keeps_other_files "${PROJECT_BINARY_DIR}" ${where})
endforeach()
set(debs "")
foreach(package IN LISTS LOGO2DAT_RELEASE_PACKAGES)
    if(release_${package}_KIND STREQUAL "deb")
        list(APPEND debs ${release_${package}_FILE})
    endif()
endforeach()
add_test(NAME packing_works_under_a_locale_that_is_not_installed
         COMMAND "${bash_PATH}" "${packing}" packs_under_a_missing_locale "${PROJECT_BINARY_DIR}"
                 ${debs})
get_directory_property(tests TESTS)
list(FILTER tests INCLUDE REGEX "^packing_")
set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED packages LABELS "package;packing"
                     ENVIRONMENT "CPACK=${CMAKE_CPACK_COMMAND}" TIMEOUT 600)
get_directory_property(tests TESTS)
list(FILTER tests INCLUDE REGEX "^package")
set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK release_packages)

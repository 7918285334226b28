# The tests of the release packages, as a user gets them: a setup fixture makes them (unless the
# release workflow's package step has) and unpacks them, then each check is a test of its own.

set(check "${PROJECT_SOURCE_DIR}/packaging/check-packages.sh")
set(check_args "${PROJECT_BINARY_DIR}" "${PROJECT_VERSION}" "${PROJECT_SOURCE_DIR}")
add_test(NAME packages_unpack
         COMMAND "${bash_PATH}" "${check}" unpack ${check_args} "$<TARGET_FILE:logo2dat>"
                 "$<TARGET_FILE:logo2dat_deb>" "${windows_dir}/logo2dat.exe"
                 "${aarch64_dir}/logo2dat" "${aarch64_dir}/deb/logo2dat")
set_tests_properties(packages_unpack PROPERTIES FIXTURES_SETUP packages TIMEOUT 600
                     ENVIRONMENT "CPACK=${CMAKE_CPACK_COMMAND}")

# The exe runs under the one wineserver of the test run, as in the Windows build's tests.
set(wine_environment "WINEPREFIX=${PROJECT_BINARY_DIR}/wine" WINEARCH=win32 WINEDEBUG=-all)
add_test(NAME wine_start COMMAND "${PROJECT_SOURCE_DIR}/cmake/wine-server.sh" start)
add_test(NAME wine_stop COMMAND "${PROJECT_SOURCE_DIR}/cmake/wine-server.sh" stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(wine_start wine_stop PROPERTIES LABELS "package;wine"
                     ENVIRONMENT "${wine_environment}")

foreach(test IN ITEMS checksums modes_owners_times contents man_page)
    add_test(NAME package_${test} COMMAND "${bash_PATH}" "${check}" ${test} ${check_args})
endforeach()
set_tests_properties(package_modes_owners_times PROPERTIES
                     ENVIRONMENT "SOURCE_DATE_EPOCH=${LOGO2DAT_EPOCH}")
add_test(NAME package_tarball_converts_the_example
         COMMAND "${bash_PATH}" "${check}" run ${check_args}
                 tar/logo2dat-${PROJECT_VERSION}-linux-x86_64/bin/logo2dat)
add_test(NAME package_deb_converts_the_example
         COMMAND "${bash_PATH}" "${check}" run ${check_args} deb/usr/bin/logo2dat)
# The aarch64 programs under qemu-aarch64 (Debian's qemu-user), named on the command line, so
# that binfmt_misc plays no part: the static one as it is, the dynamic one with the loader and
# C library of libc6:arm64, which its Depends names and dpkg-shlibdeps needs anyway. (With the
# cross toolchain's loader, -L /usr/aarch64-linux-gnu, that loader would find libc6:arm64's
# libc.so.6 through /etc/ld.so.cache all the same: a pair of two builds of glibc.)
find_program(qemu_aarch64_PATH qemu-aarch64)
add_test(NAME package_aarch64_tarball_converts_the_example_under_qemu
         COMMAND "${bash_PATH}" "${check}" run ${check_args}
                 tar/logo2dat-${PROJECT_VERSION}-linux-aarch64/bin/logo2dat "${qemu_aarch64_PATH}")
add_test(NAME package_arm64_deb_converts_the_example_under_qemu
         COMMAND "${bash_PATH}" "${check}" run ${check_args} deb-arm64/usr/bin/logo2dat
                 "${qemu_aarch64_PATH}" -L /)
set_tests_properties(package_aarch64_tarball_converts_the_example_under_qemu
                     package_arm64_deb_converts_the_example_under_qemu PROPERTIES LABELS emulator)
if(NOT qemu_aarch64_PATH)
    message(WARNING "qemu-aarch64 not found (Debian: qemu-user): the aarch64 programs of the "
                    "packages will not be run")
    set_tests_properties(package_aarch64_tarball_converts_the_example_under_qemu
                         package_arm64_deb_converts_the_example_under_qemu PROPERTIES DISABLED TRUE)
endif()
foreach(arch IN ITEMS x86_64 aarch64)
    set(machine "Advanced Micro Devices X86-64")
    if(arch STREQUAL "aarch64")
        set(machine AArch64)
    endif()
    add_test(NAME package_${arch}_tarball_program_is_static_musl_and_small
             COMMAND "${bash_PATH}" "${check}" static_program ${check_args}
                     logo2dat-${PROJECT_VERSION}-linux-${arch}/bin/logo2dat "${machine}")
endforeach()
add_test(NAME package_zip_converts_the_example_under_wine
         COMMAND "${bash_PATH}" "${check}" run ${check_args}
                 zip/logo2dat-${PROJECT_VERSION}-windows-x86/logo2dat.exe wine)
set_tests_properties(package_zip_converts_the_example_under_wine PROPERTIES
                     FIXTURES_REQUIRED wine ENVIRONMENT "${wine_environment}" LABELS wine)
find_program(lintian_PATH lintian REQUIRED)
add_test(NAME package_deb_passes_lintian
         COMMAND "${lintian_PATH}" --fail-on error,warning --info --display-info --pedantic
                 "${PROJECT_BINARY_DIR}/packages/logo2dat_${PROJECT_VERSION}_amd64.deb")
add_test(NAME package_arm64_deb_passes_lintian
         COMMAND "${lintian_PATH}" --fail-on error,warning --info --display-info --pedantic
                 "${PROJECT_BINARY_DIR}/packages/logo2dat_${PROJECT_VERSION}_arm64.deb")
set_tests_properties(package_deb_passes_lintian package_arm64_deb_passes_lintian PROPERTIES
                     TIMEOUT 300)

add_test(NAME released_exe_runs_on_windows_xp_and_later
         COMMAND "${CMAKE_COMMAND}" "-DOBJDUMP=${i686_w64_mingw32_objdump_PATH}"
                 "-DNM=${i686_w64_mingw32_nm_PATH}"
                 "-DCXX=${i686_w64_mingw32_g___posix_PATH}"
                 "-DEXECUTABLE=${windows_dir}/logo2dat.exe"
                 -P "${PROJECT_SOURCE_DIR}/cmake/check-imports.cmake")
add_test(NAME released_exe_runs_on_a_pentium_pro_and_later
         COMMAND "${CMAKE_COMMAND}" "-DOBJDUMP=${i686_w64_mingw32_objdump_PATH}"
                 "-DEXECUTABLE=${windows_dir}/logo2dat.exe"
                 -P "${PROJECT_SOURCE_DIR}/cmake/check-instructions.cmake")
add_test(NAME released_exe_shows_its_version_and_manifest
         COMMAND "${CMAKE_COMMAND}" "-DWINDRES=${i686_w64_mingw32_windres_PATH}"
                 "-DEXECUTABLE=${windows_dir}/logo2dat.exe" "-DVERSION=${PROJECT_VERSION}"
                 -P "${PROJECT_SOURCE_DIR}/cmake/check-resources.cmake")

get_directory_property(tests TESTS)
list(FILTER tests INCLUDE REGEX "^package_")
set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED packages)
set_property(TEST ${tests} packages_unpack released_exe_runs_on_windows_xp_and_later
             released_exe_runs_on_a_pentium_pro_and_later
             released_exe_shows_its_version_and_manifest APPEND PROPERTY LABELS package)

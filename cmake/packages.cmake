# The release packages, in <build>/packages: the static logo2dat of this build for the Linux
# tarball, a dynamically linked one for the .deb (Debian wants no static binaries), and the
# 32-bit Windows exe from a nested cross build; then the tests of each package as a user gets it.

if(CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT LOGO2DAT_RELEASE)
    message(FATAL_ERROR "LOGO2DAT_PACKAGES needs a native Linux build with LOGO2DAT_RELEASE")
endif()

set(LOGO2DAT_MAINTAINER "The logo2dat authors <logo2dat@users.noreply.invalid>" CACHE STRING
    "The Maintainer field of the .deb")
foreach(tool IN ITEMS bash i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump
                      i686-w64-mingw32-nm i686-w64-mingw32-windres dpkg-deb dpkg-shlibdeps zip)
    string(MAKE_C_IDENTIFIER "${tool}" name)
    find_program(${name}_PATH ${tool})
    if(NOT ${name}_PATH)
        message(FATAL_ERROR "${tool} not found: the release packages need it")
    endif()
endforeach()

# Debian's hardening, which lintian looks for in the .deb's binary (the static one gets it too).
foreach(target IN ITEMS logo2dat_core logo2dat)
    target_compile_options(${target} PRIVATE -fstack-protector-strong -Wformat
                                             -Werror=format-security)
    target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
endforeach()
add_logo2dat_executable(logo2dat_deb)
target_compile_options(logo2dat_deb PRIVATE -fstack-protector-strong)
target_compile_definitions(logo2dat_deb PRIVATE _FORTIFY_SOURCE=2)
set_target_properties(logo2dat_deb PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/deb")
target_link_options(logo2dat_deb PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,--as-needed)
# Stripped as Debian's own tools strip: symbols, and the compiler's notes.
add_custom_command(TARGET logo2dat_deb POST_BUILD
    COMMAND "${CMAKE_STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note
            "$<TARGET_FILE:logo2dat_deb>"
    VERBATIM)

include(ExternalProject)
set(windows_dir "${PROJECT_BINARY_DIR}/windows-x86")
ExternalProject_Add(logo2dat_windows
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${windows_dir}"
    CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/i686-w64-mingw32.cmake"
               -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLOGO2DAT_RELEASE=ON
               -DLOGO2DAT_WARNINGS_AS_ERRORS=ON
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS "${windows_dir}/logo2dat.exe")

set(packages_dir "${PROJECT_BINARY_DIR}/packages")
add_custom_target(packages ALL
    COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${LOGO2DAT_EPOCH}"
            "LOGO2DAT_MAINTAINER=${LOGO2DAT_MAINTAINER}"
            "${bash_PATH}" "${PROJECT_SOURCE_DIR}/packaging/make-packages.sh" "${packages_dir}"
            "${PROJECT_VERSION}" "${LOGO2DAT_EPOCH}" "${PROJECT_SOURCE_DIR}"
            "$<TARGET_FILE:logo2dat>" "$<TARGET_FILE:logo2dat_deb>" "${windows_dir}/logo2dat.exe"
            "${PROJECT_BINARY_DIR}/logo2dat.1"
    DEPENDS logo2dat logo2dat_deb logo2dat_windows
    COMMENT "Packing logo2dat ${PROJECT_VERSION} into ${packages_dir}"
    VERBATIM)

if(BUILD_TESTING)
    add_test(NAME packages_work_as_unpacked
             COMMAND "${bash_PATH}" "${PROJECT_SOURCE_DIR}/packaging/test-packages.sh"
                     "${packages_dir}" "${PROJECT_VERSION}" "${PROJECT_SOURCE_DIR}")
    # With the epoch, the test also checks that every time stamp in the packages is the commit's.
    set_tests_properties(packages_work_as_unpacked PROPERTIES TIMEOUT 600
                         ENVIRONMENT "SOURCE_DATE_EPOCH=${LOGO2DAT_EPOCH}")
    add_test(NAME released_exe_runs_on_windows_xp_and_later
             COMMAND "${CMAKE_COMMAND}" "-DOBJDUMP=${i686_w64_mingw32_objdump_PATH}"
                     "-DNM=${i686_w64_mingw32_nm_PATH}"
                     "-DCXX=${i686_w64_mingw32_g___posix_PATH}"
                     "-DEXECUTABLE=${windows_dir}/logo2dat.exe"
                     "-DWORK=${PROJECT_BINARY_DIR}/imports"
                     -P "${PROJECT_SOURCE_DIR}/cmake/check-imports.cmake")
    add_test(NAME released_exe_runs_on_a_pentium_pro_and_later
             COMMAND "${CMAKE_COMMAND}" "-DOBJDUMP=${i686_w64_mingw32_objdump_PATH}"
                     "-DEXECUTABLE=${windows_dir}/logo2dat.exe"
                     -P "${PROJECT_SOURCE_DIR}/cmake/check-instructions.cmake")
    add_test(NAME released_exe_shows_its_version_and_manifest
             COMMAND "${CMAKE_COMMAND}" "-DWINDRES=${i686_w64_mingw32_windres_PATH}"
                     "-DEXECUTABLE=${windows_dir}/logo2dat.exe" "-DVERSION=${PROJECT_VERSION}"
                     -P "${PROJECT_SOURCE_DIR}/cmake/check-resources.cmake")
endif()

# The release packages, made by CPack (the release workflow's package step, or `cpack --preset
# release`) into <build>/packages from the install() rules below: the static logo2dat of this
# build for the x86-64 tarball, a dynamically linked one for the amd64 .deb (Debian wants no
# static binaries), the same two for aarch64 and arm64 from a nested cross build, and the
# 32-bit Windows exe from another. What CPack 3.25 leaves undone is done in
# cmake/cpack-fixes.cmake; the tests of the packages are in cmake/package-tests.cmake.
#
# With LOGO2DAT_DEB_PROGRAM alone (the nested aarch64 build) only the first part is read: the
# hardening and the .deb's program.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT LOGO2DAT_RELEASE)
    message(FATAL_ERROR "LOGO2DAT_PACKAGES and LOGO2DAT_DEB_PROGRAM need a Linux build with "
                        "LOGO2DAT_RELEASE")
endif()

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

if(NOT LOGO2DAT_PACKAGES)
    return()
endif()
if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "LOGO2DAT_PACKAGES needs a native build")
endif()

set(LOGO2DAT_MAINTAINER "The logo2dat authors <logo2dat@users.noreply.invalid>" CACHE STRING
    "The Maintainer field of the .deb")
if(NOT LOGO2DAT_MAINTAINER MATCHES "^[^ <>][^<>]* <[^ <>@]+@[^ <>@]+>$")
    message(FATAL_ERROR "LOGO2DAT_MAINTAINER '${LOGO2DAT_MAINTAINER}': not 'Name <user@host>'")
endif()
# A native Debian package: the version has no Debian revision, so no '-'.
if(NOT PROJECT_VERSION MATCHES "^[0-9][0-9A-Za-z.+~]*$")
    message(FATAL_ERROR "version ${PROJECT_VERSION}: not a native Debian version")
endif()
foreach(tool IN ITEMS bash i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump
                      i686-w64-mingw32-nm i686-w64-mingw32-windres aarch64-linux-gnu-g++
                      dpkg-shlibdeps awk gzip)
    string(MAKE_C_IDENTIFIER "${tool}" name)
    find_program(${name}_PATH ${tool})
    if(NOT ${name}_PATH)
        message(FATAL_ERROR "${tool} not found: the release packages need it")
    endif()
endforeach()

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
# The aarch64 programs, both: the static one for the tarball, the dynamic one for the .deb.
# That build runs nothing: the emulator its toolchain file looks for is given by name alone,
# so that building needs no qemu (the tests that run the programs do). Its linker flags are
# its own, whatever the toolchain file starts them with: the .deb's program is dynamic.
set(aarch64_dir "${PROJECT_BINARY_DIR}/linux-aarch64")
ExternalProject_Add(logo2dat_aarch64
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${aarch64_dir}"
    CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake"
               -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLOGO2DAT_RELEASE=ON
               -DLOGO2DAT_DEB_PROGRAM=ON -DLOGO2DAT_WARNINGS_AS_ERRORS=ON
               -DQEMU_AARCH64=qemu-aarch64 -DCMAKE_EXE_LINKER_FLAGS=
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS "${aarch64_dir}/logo2dat" "${aarch64_dir}/deb/logo2dat")

# --- What the packages carry beside the programs, made from the sources ---------------------

set(made "${PROJECT_BINARY_DIR}/package-files")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             README.md LICENSE CHANGELOG.md packaging/debian-changelog.awk)
file(MAKE_DIRECTORY "${made}")
# README.txt and LICENSE.txt of the zip: the texts with CR LF line ends.
foreach(name IN ITEMS README.md LICENSE)
    file(READ "${PROJECT_SOURCE_DIR}/${name}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    get_filename_component(name "${name}" NAME_WE)
    file(WRITE "${made}/${name}.txt" "${text}")
endforeach()
# The .deb's copyright: LICENSE in Debian's machine-readable form (Expat is Debian's name for
# the MIT licence), the text indented and its blank lines as " .".
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" text)
if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(Permission is hereby granted[^\n]*\n.*)$")
    message(FATAL_ERROR "LICENSE: no 'Copyright (c) YEAR HOLDER' line followed by the MIT text")
endif()
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" text "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text " ${text}")
file(WRITE "${made}/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: logo2dat\n\nFiles: *\nCopyright: ${holder}\nLicense: Expat\n${text}\n")
# The Debian changelog from CHANGELOG.md, and the man page, gzipped as Debian wants them.
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C TZ=UTC
            "${awk_PATH}" -v "version=${PROJECT_VERSION}" -v "maintainer=${LOGO2DAT_MAINTAINER}"
            -f "${PROJECT_SOURCE_DIR}/packaging/debian-changelog.awk"
            "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
    OUTPUT_FILE "${made}/changelog" COMMAND_ERROR_IS_FATAL ANY)
foreach(file IN ITEMS "${made}/changelog" "${PROJECT_BINARY_DIR}/logo2dat.1")
    get_filename_component(name "${file}" NAME)
    execute_process(COMMAND "${gzip_PATH}" -9n INPUT_FILE "${file}" OUTPUT_FILE "${made}/${name}.gz"
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# --- The packages: one CPack component each, none of them in a plain `cmake --install` ------

set(examples "${PROJECT_SOURCE_DIR}/examples/logo.txt")
set(zip_top logo2dat-${PROJECT_VERSION}-windows-x86)
install(PROGRAMS "${windows_dir}/logo2dat.exe" DESTINATION ${zip_top}
        COMPONENT windows-x86 EXCLUDE_FROM_ALL)
install(FILES "${made}/README.txt" "${made}/LICENSE.txt" DESTINATION ${zip_top}
        COMPONENT windows-x86 EXCLUDE_FROM_ALL)
install(FILES "${examples}" DESTINATION ${zip_top}/examples COMPONENT windows-x86 EXCLUDE_FROM_ALL)
set(CPACK_ARCHIVE_WINDOWS-X86_FILE_NAME ${zip_top})
set(CPACK_LOGO2DAT_ZIP windows-x86)
set(CPACK_LOGO2DAT_FILES ${zip_top}.zip)

# One Linux architecture: ARCH's tarball of the static PROGRAM, and DEB_ARCH's .deb of the
# dynamically linked DEB_PROGRAM. The tarball's files are under a directory of its name; the
# .deb's go under /usr.
macro(add_linux_packages arch deb_arch program deb_program)
    set(top logo2dat-${PROJECT_VERSION}-linux-${arch})
    set(tgz linux-${arch})
    install(PROGRAMS "${program}" DESTINATION ${top}/bin COMPONENT ${tgz} EXCLUDE_FROM_ALL)
    install(FILES "${PROJECT_BINARY_DIR}/logo2dat.1" DESTINATION ${top}/share/man/man1
            COMPONENT ${tgz} EXCLUDE_FROM_ALL)
    install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${top}/share/doc/logo2dat
            COMPONENT ${tgz} EXCLUDE_FROM_ALL)
    install(FILES "${examples}" DESTINATION ${top}/examples COMPONENT ${tgz} EXCLUDE_FROM_ALL)
    string(TOUPPER ${tgz} upper)
    set(CPACK_ARCHIVE_${upper}_FILE_NAME ${top})

    set(deb deb-${deb_arch})
    install(PROGRAMS "${deb_program}" DESTINATION bin COMPONENT ${deb} EXCLUDE_FROM_ALL)
    install(FILES "${made}/logo2dat.1.gz" DESTINATION share/man/man1 COMPONENT ${deb} EXCLUDE_FROM_ALL)
    install(FILES "${made}/copyright" "${made}/changelog.gz" DESTINATION share/doc/logo2dat
            COMPONENT ${deb} EXCLUDE_FROM_ALL)
    install(FILES "${examples}" DESTINATION share/doc/logo2dat/examples
            COMPONENT ${deb} EXCLUDE_FROM_ALL)
    string(TOUPPER ${deb} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME logo2dat)
    set(CPACK_DEBIAN_${upper}_PACKAGE_ARCHITECTURE ${deb_arch})
    set(CPACK_DEBIAN_${upper}_FILE_NAME logo2dat_${PROJECT_VERSION}_${deb_arch}.deb)

    list(APPEND CPACK_LOGO2DAT_TGZ ${tgz})
    list(APPEND CPACK_LOGO2DAT_DEB ${deb})
    list(APPEND CPACK_LOGO2DAT_FILES ${top}.tar.gz logo2dat_${PROJECT_VERSION}_${deb_arch}.deb)
endmacro()
add_linux_packages(x86_64 amd64 "$<TARGET_FILE:logo2dat>" "$<TARGET_FILE:logo2dat_deb>")
add_linux_packages(aarch64 arm64 "${aarch64_dir}/logo2dat" "${aarch64_dir}/deb/logo2dat")

set(CPACK_GENERATOR TGZ ZIP DEB)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# CPack works in CPACK_PACKAGE_DIRECTORY and leaves its _CPack_Packages there: the packages
# themselves go to a directory of their own.
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/cpack")
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}/packages")
set(CPACK_THREADS 1)  # the compressed bytes must not depend on the machine's cores
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LOGO2DAT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "turn a text-art logo into assembler data for a PC text-mode screen")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
logo2dat reads logo.txt, a picture of ten rows of forty characters, from
the current directory and writes logo.dat beside it: ten db lines of PC
text-mode screen cells (character byte, attribute byte) that NASM, YASM
and FASM read, for a boot loader or DOS program to copy into video memory.

A tilde becomes an invisible cell, an ampersand a solid one, and every
other byte shows as itself in white on black. Lines are read under DOS
text-mode rules on every system, and logo.dat is replaced only after the
whole run has succeeded.]])
set(CPACK_LOGO2DAT_EPOCH "${LOGO2DAT_EPOCH}")
set(CPACK_LOGO2DAT_SHLIBDEPS "${PROJECT_SOURCE_DIR}/packaging/dpkg-shlibdeps-strict.sh")
set(fixes "${PROJECT_SOURCE_DIR}/cmake/cpack-fixes.cmake")
set(CPACK_PROJECT_CONFIG_FILE "${fixes}")
set(CPACK_PRE_BUILD_SCRIPTS "${fixes}")
set(CPACK_POST_BUILD_SCRIPTS "${fixes}")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

if(BUILD_TESTING)
    include(cmake/package-tests.cmake)
endif()

# The release packages, made by CPack (the release workflow's package step, or `cpack --preset
# release`) into <build>/packages from the install() rules below, for each target of
# packaging/release-targets.cmake: a tarball of the static program, a .deb of a dynamically
# linked one (Debian wants no static binaries), a zip of the Windows exe; the programs of a
# target with a toolchain file come from a nested cross build. Beside them, the source archive
# and SHA256SUMS. CPack's hooks are packaging/cpack-*.cmake; the tests of the packages are in
# tests/packages/.
#
# In the cross build of one target (LOGO2DAT_TARGET: the release build's nested build of it,
# or the preset cross, which configure it alike) only the first part is read: what the
# target's packages need of its build, the .deb's program and the notices.

if(NOT LOGO2DAT_RELEASE OR (LOGO2DAT_PACKAGES AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"))
    message(FATAL_ERROR "LOGO2DAT_PACKAGES needs a Linux build with LOGO2DAT_RELEASE, and "
                        "LOGO2DAT_TARGET a build with LOGO2DAT_RELEASE")
endif()

# --- The table of release targets ------------------------------------------------------------

set(LOGO2DAT_RELEASE_TARGETS "")
function(release_target name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "CROSS" "MACHINE" "PACKAGES;RUNNER;APT;NOTICES")
    if(arg_UNPARSED_ARGUMENTS OR NOT arg_PACKAGES)
        message(FATAL_ERROR "release_target(${name}): no PACKAGES, or '${arg_UNPARSED_ARGUMENTS}'")
    endif()
    foreach(field IN ITEMS CROSS PACKAGES MACHINE RUNNER NOTICES)
        set(release_${name}_${field} "${arg_${field}}" PARENT_SCOPE)
    endforeach()
    set(LOGO2DAT_RELEASE_TARGETS ${LOGO2DAT_RELEASE_TARGETS} ${name} PARENT_SCOPE)
endfunction()
include("${CMAKE_CURRENT_LIST_DIR}/release-targets.cmake")

# --- What this build's target needs of it ---------------------------------------------------
#
# The target whose programs this build makes: LOGO2DAT_TARGET, or in the release build the one
# that is not cross-built.

set(this_target "${LOGO2DAT_TARGET}")
if(NOT this_target)
    foreach(target IN LISTS LOGO2DAT_RELEASE_TARGETS)
        if(NOT release_${target}_CROSS)
            set(this_target ${target})
        endif()
    endforeach()
elseif(NOT this_target IN_LIST LOGO2DAT_RELEASE_TARGETS OR NOT release_${this_target}_CROSS
       OR LOGO2DAT_PACKAGES)
    message(FATAL_ERROR "LOGO2DAT_TARGET '${this_target}': not a CROSS target of "
                        "packaging/release-targets.cmake, or set beside LOGO2DAT_PACKAGES")
endif()
set(this_kinds "${release_${this_target}_PACKAGES}")

# The notices of what the toolchain links into the tarball's or zip's program.
if(this_kinds MATCHES "(^|;)(tarball|zip)(;|$)")
    include("${CMAKE_CURRENT_LIST_DIR}/third-party-notices.cmake")
endif()

if(this_kinds MATCHES "(^|;)deb:")
    # Debian's hardening, which lintian looks for in the .deb's binary (the static one gets it
    # too).
    foreach(target IN ITEMS logo2dat_core logo2dat)
        target_compile_options(${target} PRIVATE -fstack-protector-strong -Wformat
                                                 -Werror=format-security)
        target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
    endforeach()
    add_logo2dat_executable(logo2dat_deb)
    # Linked dynamically, as Debian wants it, where the toolchain links every other program
    # statically (LOGO2DAT_LINK_STATICALLY).
    set_property(TARGET logo2dat_deb PROPERTY LINK_OPTIONS "")
    target_compile_options(logo2dat_deb PRIVATE -fstack-protector-strong)
    target_compile_definitions(logo2dat_deb PRIVATE _FORTIFY_SOURCE=2)
    set_target_properties(logo2dat_deb PROPERTIES
                          RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/deb")
    target_link_options(logo2dat_deb PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,--as-needed)
    # Stripped as Debian's own tools strip: symbols, and the compiler's notes.
    add_custom_command(TARGET logo2dat_deb POST_BUILD
        COMMAND "${CMAKE_STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note
                "$<TARGET_FILE:logo2dat_deb>"
        VERBATIM)
endif()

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
if(NOT LOGO2DAT_VERSION MATCHES "^[0-9][0-9A-Za-z.+~]*$")
    message(FATAL_ERROR "version ${LOGO2DAT_VERSION}: not a native Debian version")
endif()
set(LOGO2DAT_SIGNING_KEY "" CACHE STRING
    "The OpenPGP key (as gpg --local-user takes it) that signs SHA256SUMS; empty: unsigned")
find_program(gpg_PATH gpg)
# git makes the source archive, in a clone only: the source archive remakes the other packages
# of its release without it.
set(tools bash dpkg-shlibdeps dpkg-deb awk gzip tar zip)
if(LOGO2DAT_IN_A_CLONE)
    list(APPEND tools git)
endif()
foreach(tool IN LISTS tools)
    string(MAKE_C_IDENTIFIER "${tool}" name)
    find_program(${name}_PATH ${tool})
    if(NOT ${name}_PATH)
        message(FATAL_ERROR "${tool} not found: the release packages need it")
    endif()
endforeach()

# --- What the packages carry beside the programs, made from the sources ---------------------

set(made "${PROJECT_BINARY_DIR}/package-files")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             packaging/windows-readme.txt examples/logo.txt LICENSE CHANGELOG.md
             packaging/debian-changelog.awk)
file(MAKE_DIRECTORY "${made}/zip")
include("${CMAKE_CURRENT_LIST_DIR}/crlf.cmake")
# The zip's texts, with the CR LF line ends of Windows (git keeps LF): README.txt, the guide
# for Windows users; LICENSE.txt; and the example picture, which logo2dat reads the same either
# way.
foreach(pair IN ITEMS "packaging/windows-readme.txt=README.txt" "LICENSE=LICENSE.txt"
                      "examples/logo.txt=logo.txt")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    logo2dat_with_crlf("${PROJECT_SOURCE_DIR}/${source}" "${made}/zip/${name}")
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
            "${awk_PATH}" -v "version=${LOGO2DAT_VERSION}" -v "maintainer=${LOGO2DAT_MAINTAINER}"
            -v "epoch=${LOGO2DAT_EPOCH}" -v "commit=${LOGO2DAT_COMMIT}"
            -f "${PROJECT_SOURCE_DIR}/packaging/debian-changelog.awk"
            "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
    OUTPUT_FILE "${made}/changelog" COMMAND_ERROR_IS_FATAL ANY)
foreach(file IN ITEMS "${made}/changelog" "${PROJECT_BINARY_DIR}/logo2dat.1")
    get_filename_component(name "${file}" NAME)
    execute_process(COMMAND "${gzip_PATH}" -9n INPUT_FILE "${file}" OUTPUT_FILE "${made}/${name}.gz"
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# --- The programs of each target, and its packages: one CPack component each ---------------
#
# None of them is in a plain `cmake --install`. What the tests and the check script need of each
# package goes into release-packages.txt: its name in the tests, kind, file and program.

include(ExternalProject)
# What a nested build is built from: the tree but the documents, and what this configure step
# depends on, git's log of HEAD among them (cmake/version.cmake).
file(GLOB_RECURSE nested_inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false
     "${PROJECT_SOURCE_DIR}/cmake/*" "${PROJECT_SOURCE_DIR}/man/*" "${PROJECT_SOURCE_DIR}/packaging/*"
     "${PROJECT_SOURCE_DIR}/src/*" "${PROJECT_SOURCE_DIR}/tests/*")
get_property(configure_inputs DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY CMAKE_CONFIGURE_DEPENDS)
foreach(file IN LISTS configure_inputs ITEMS CMakeLists.txt)
    file(REAL_PATH "${file}" file BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
    list(APPEND nested_inputs "${file}")
endforeach()
set(examples "${PROJECT_SOURCE_DIR}/examples/logo.txt")
set(manifest "# package kind file program\n")
set(release_programs "")  # every program a package is made of, for the tests
# The most a program of a tarball (static, musl) or of the zip may weigh: the package test
# holds the static programs to it, and the benchmark shows every one beside it.
set(LOGO2DAT_SIZE_LIMIT_tarball 65536)
set(LOGO2DAT_SIZE_LIMIT_zip 262144)
# For the benchmark: each target's program of a tarball or zip, and its limit.
set(programs_listing "")
# The builds whose compilers make the programs, and the C libraries whose symbols give the
# .debs' Depends, for the record of the toolchain.
set(CPACK_LOGO2DAT_BUILDS "${PROJECT_BINARY_DIR}")
set(CPACK_LOGO2DAT_TOOLCHAIN_PACKAGES "")
foreach(target IN LISTS LOGO2DAT_RELEASE_TARGETS)
    set(program_name logo2dat)
    if(target MATCHES "^windows-")
        set(program_name logo2dat.exe)
    endif()
    set(wants_deb OFF)
    if(release_${target}_PACKAGES MATCHES "(^|;)deb:")
        set(wants_deb ON)
    endif()
    if(release_${target}_CROSS)
        set(dir "${PROJECT_BINARY_DIR}/${target}")
        set(program "${dir}/${program_name}")
        set(deb_program "${dir}/deb/${program_name}")
        set(byproducts "${program}")
        if(wants_deb)
            list(APPEND byproducts "${deb_program}")
        endif()
        # Configured as the preset cross configures it, so that this build's programs are
        # those its suite tests: the toolchain file and the target name, and the tests as
        # this build has them.
        set(args "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${target}.cmake"
                 -DCMAKE_BUILD_TYPE=Release -DLOGO2DAT_RELEASE=ON -DLOGO2DAT_TARGET=${target}
                 -DLOGO2DAT_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
                 -DBUILD_TESTING=${BUILD_TESTING})
        if(BUILD_TESTING)
            list(APPEND args -DLOGO2DAT_GTEST_SOURCE_DIR=/usr/src/googletest)
        endif()
        ExternalProject_Add(release_${target}
            SOURCE_DIR "${PROJECT_SOURCE_DIR}"
            BINARY_DIR "${dir}"
            CMAKE_ARGS ${args}
            INSTALL_COMMAND ""
            BUILD_BYPRODUCTS ${byproducts})
        # Built again where a file it is built from changes, or the commit: its own build then
        # makes what is out of date.
        ExternalProject_Add_Step(release_${target} sources
            COMMENT "The sources of ${target}'s programs have changed"
            DEPENDEES configure DEPENDERS build DEPENDS ${nested_inputs})
        set(notices_dir "${dir}")
        list(APPEND CPACK_LOGO2DAT_BUILDS "${dir}")
    else()
        set(program "$<TARGET_FILE:logo2dat>")
        set(deb_program "$<TARGET_FILE:logo2dat_deb>")
        set(notices_dir "${PROJECT_BINARY_DIR}")
    endif()
    set(release_${target}_PROGRAM "${program}")

    set(top logo2dat-${LOGO2DAT_VERSION}-${target})
    set(listed "")
    foreach(kind IN LISTS release_${target}_PACKAGES)
        if(kind STREQUAL "tarball")
            # The files under a directory of the tarball's name, as under a prefix.
            set(component ${target}-tarball)
            install(PROGRAMS "${program}" DESTINATION ${top}/bin COMPONENT ${component}
                    EXCLUDE_FROM_ALL)
            install(FILES "${PROJECT_BINARY_DIR}/logo2dat.1" DESTINATION ${top}/share/man/man1
                    COMPONENT ${component} EXCLUDE_FROM_ALL)
            install(FILES README.md LICENSE CHANGELOG.md "${notices_dir}/THIRD-PARTY-NOTICES"
                    DESTINATION ${top}/share/doc/logo2dat COMPONENT ${component} EXCLUDE_FROM_ALL)
            install(FILES "${examples}" DESTINATION ${top}/examples COMPONENT ${component}
                    EXCLUDE_FROM_ALL)
            string(TOUPPER ${component} upper)
            set(CPACK_ARCHIVE_${upper}_FILE_NAME ${top})
            list(APPEND CPACK_LOGO2DAT_TGZ ${component})
            set(file ${top}.tar.gz)
            set(inside ${top}/bin/${program_name})
            list(APPEND release_programs "${program}")
            set(listed ${kind})
        elseif(kind MATCHES "^deb:([a-z0-9]+)$")
            # The files under /usr.
            set(arch ${CMAKE_MATCH_1})
            list(APPEND CPACK_LOGO2DAT_TOOLCHAIN_PACKAGES libc6:${arch})
            set(component ${target}-deb)
            set(file logo2dat_${LOGO2DAT_VERSION}_${arch}.deb)
            install(PROGRAMS "${deb_program}" DESTINATION bin COMPONENT ${component}
                    EXCLUDE_FROM_ALL)
            install(FILES "${made}/logo2dat.1.gz" DESTINATION share/man/man1
                    COMPONENT ${component} EXCLUDE_FROM_ALL)
            install(FILES "${made}/copyright" "${made}/changelog.gz" DESTINATION share/doc/logo2dat
                    COMPONENT ${component} EXCLUDE_FROM_ALL)
            install(FILES "${examples}" DESTINATION share/doc/logo2dat/examples
                    COMPONENT ${component} EXCLUDE_FROM_ALL)
            string(TOUPPER ${component} upper)
            set(CPACK_DEBIAN_${upper}_PACKAGE_NAME logo2dat)
            set(CPACK_DEBIAN_${upper}_PACKAGE_ARCHITECTURE ${arch})
            set(CPACK_DEBIAN_${upper}_FILE_NAME ${file})
            list(APPEND CPACK_LOGO2DAT_DEB ${component})
            set(kind deb)
            set(inside usr/bin/${program_name})
            list(APPEND release_programs "${deb_program}")
        elseif(kind STREQUAL "zip")
            # The files under a directory of the zip's name, the texts with CR LF line ends.
            set(component ${target}-zip)
            install(PROGRAMS "${program}" DESTINATION ${top} COMPONENT ${component}
                    EXCLUDE_FROM_ALL)
            install(FILES "${made}/zip/README.txt" "${made}/zip/LICENSE.txt"
                          "${notices_dir}/THIRD-PARTY-NOTICES.txt"
                    DESTINATION ${top} COMPONENT ${component} EXCLUDE_FROM_ALL)
            install(FILES "${made}/zip/logo.txt" DESTINATION ${top}/examples
                    COMPONENT ${component} EXCLUDE_FROM_ALL)
            string(TOUPPER ${component} upper)
            set(CPACK_ARCHIVE_${upper}_FILE_NAME ${top})
            list(APPEND CPACK_LOGO2DAT_ZIP ${component})
            set(file ${top}.zip)
            set(inside ${top}/${program_name})
            list(APPEND release_programs "${program}")
            set(listed ${kind})
        else()
            message(FATAL_ERROR "release_target(${target}): no package kind '${kind}'")
        endif()
        list(APPEND CPACK_LOGO2DAT_FILES ${file})
        list(APPEND LOGO2DAT_RELEASE_PACKAGES ${component})
        set(release_${component}_TARGET ${target})
        set(release_${component}_KIND ${kind})
        set(release_${component}_FILE ${file})
        string(APPEND manifest "${component} ${kind} ${file} ${inside}\n")
    endforeach()
    if(listed)
        set(built native)
        if(release_${target}_CROSS)
            set(built cross)
        endif()
        string(APPEND programs_listing
               "${target} ${built} ${listed} ${program} ${LOGO2DAT_SIZE_LIMIT_${listed}}\n")
    endif()
endforeach()
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/release-programs.txt" CONTENT "${programs_listing}")
# The source archive: the tracked files of the commit, made by the TGZ generator's packing, in
# a clone (built from the source archive, the release is the other packages). Beside them, the
# record of the toolchain.
list(APPEND CPACK_LOGO2DAT_FILES TOOLCHAIN)
set(CPACK_LOGO2DAT_SOURCE_ARCHIVE "")
if(LOGO2DAT_IN_A_CLONE)
    set(CPACK_LOGO2DAT_SOURCE_ARCHIVE logo2dat-${LOGO2DAT_VERSION}.tar.gz)
    list(APPEND CPACK_LOGO2DAT_FILES ${CPACK_LOGO2DAT_SOURCE_ARCHIVE})
    string(APPEND manifest "source source ${CPACK_LOGO2DAT_SOURCE_ARCHIVE} -\n")
endif()
file(WRITE "${PROJECT_BINARY_DIR}/release-packages.txt" "${manifest}")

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
set(CPACK_PACKAGE_VERSION "${LOGO2DAT_VERSION}")
set(CPACK_LOGO2DAT_VERSION "${LOGO2DAT_VERSION}")
set(CPACK_LOGO2DAT_RELEASE "${PROJECT_VERSION}")
set(CPACK_LOGO2DAT_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_LOGO2DAT_BINARY_DIR "${PROJECT_BINARY_DIR}")
set(CPACK_LOGO2DAT_COMMIT "${LOGO2DAT_COMMIT}")
set(CPACK_LOGO2DAT_IN_A_CLONE "${LOGO2DAT_IN_A_CLONE}")
set(CPACK_LOGO2DAT_CHANGELOG "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
set(CPACK_LOGO2DAT_GIT "${git_PATH}")
set(CPACK_LOGO2DAT_DPKG_DEB "${dpkg_deb_PATH}")
set(CPACK_LOGO2DAT_GZIP "${gzip_PATH}")
set(CPACK_LOGO2DAT_GNU_TAR "${tar_PATH}")
set(CPACK_LOGO2DAT_INFO_ZIP "${zip_PATH}")
set(CPACK_LOGO2DAT_CMAKE "${CMAKE_COMMAND}")
set(CPACK_LOGO2DAT_GPG "${gpg_PATH}")
set(CPACK_LOGO2DAT_BASH "${bash_PATH}")
set(CPACK_LOGO2DAT_SIGNING_KEY "${LOGO2DAT_SIGNING_KEY}")
set(CPACK_LOGO2DAT_SHLIBDEPS "${PROJECT_SOURCE_DIR}/packaging/dpkg-shlibdeps-strict.sh")
# CPack's hooks, each named by its job: read for each generator before it starts; after it has
# staged the files; after it has made its packages, which it then copies out.
set(hooks "${PROJECT_SOURCE_DIR}/packaging")
set(CPACK_PROJECT_CONFIG_FILE "${hooks}/cpack-generator-settings.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${hooks}/cpack-remove-earlier-packages.cmake"
                            "${hooks}/cpack-source-archive.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${hooks}/cpack-archive-entries.cmake"
                             "${hooks}/cpack-deb-installed-size.cmake"
                             "${hooks}/cpack-toolchain.cmake" "${hooks}/cpack-checksums.cmake")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# The release targets of packaging/release-targets.cmake, their programs and their packages.
#
# In the release build (LOGO2DAT_PACKAGES): the programs of every target, those of a target with
# a toolchain file from a build nested in this one, and the packages made of them: a tarball of
# the static program, a .deb of a dynamically linked one (Debian wants no static binaries), a
# zip of the Windows exe, and beside them the source archive, TOOLCHAIN and SHA256SUMS. This
# file writes release-packages.txt, what each package holds, and the build step runs
# packaging/pack.sh on it, which makes them into <build>/packages. The tests of the packages
# are in tests/packages/.
#
# In the cross build of one target (LOGO2DAT_TARGET: the release build's nested build of it,
# or the preset cross, which configure it alike) only the first parts are read: what the
# target's packages need of its build, the .deb's program and the notices.

if(NOT LOGO2DAT_RELEASE OR (LOGO2DAT_PACKAGES AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"))
    message(FATAL_ERROR "LOGO2DAT_PACKAGES needs a Linux build with LOGO2DAT_RELEASE, and "
                        "LOGO2DAT_TARGET a build with LOGO2DAT_RELEASE")
endif()

# Nothing of the builder's environment may change what a release build makes.
include("${CMAKE_CURRENT_LIST_DIR}/builder-environment.cmake")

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
if(LOGO2DAT_PACKAGES)
    set(LOGO2DAT_PACKED_TARGETS "" CACHE STRING
        "The release targets whose programs and packages this build makes; empty: every one")
    foreach(target IN LISTS LOGO2DAT_PACKED_TARGETS)
        if(NOT target IN_LIST LOGO2DAT_RELEASE_TARGETS)
            message(FATAL_ERROR "LOGO2DAT_PACKED_TARGETS: ${target} is no release target")
        endif()
    endforeach()
    if(LOGO2DAT_PACKED_TARGETS)
        set(LOGO2DAT_RELEASE_TARGETS ${LOGO2DAT_PACKED_TARGETS})
    endif()
endif()

# release_packages_of(<target>): the packages of <target>, release_<target>_PACKAGE_IDS, also
# appended to LOGO2DAT_RELEASE_PACKAGES: each <target>-<kind> with release_<package>_TARGET,
# _KIND (tarball, deb or zip), _FILE (its name), _INSIDE (its program's path in it) and, for a
# .deb, _ARCH (Debian's architecture).
macro(release_packages_of target)
    set(release_${target}_PACKAGE_IDS "")
    set(top logo2dat-${LOGO2DAT_VERSION}-${target})
    set(program_name logo2dat)
    if("${target}" MATCHES "^windows-")
        set(program_name logo2dat.exe)
    endif()
    foreach(kind IN LISTS release_${target}_PACKAGES)
        set(package ${target}-${kind})
        if(kind STREQUAL "tarball")
            set(release_${package}_FILE ${top}.tar.gz)
            set(release_${package}_INSIDE ${top}/bin/${program_name})
        elseif(kind STREQUAL "zip")
            set(release_${package}_FILE ${top}.zip)
            set(release_${package}_INSIDE ${top}/${program_name})
        elseif(kind MATCHES "^deb:([a-z0-9]+)$")
            set(kind deb)
            set(package ${target}-deb)
            set(release_${package}_ARCH ${CMAKE_MATCH_1})
            set(release_${package}_FILE logo2dat_${LOGO2DAT_VERSION}_${CMAKE_MATCH_1}.deb)
            set(release_${package}_INSIDE usr/bin/${program_name})
        else()
            message(FATAL_ERROR "release_target(${target}): no package kind '${kind}'")
        endif()
        set(release_${package}_TARGET ${target})
        set(release_${package}_KIND ${kind})
        list(APPEND release_${target}_PACKAGE_IDS ${package})
        list(APPEND LOGO2DAT_RELEASE_PACKAGES ${package})
    endforeach()
endmacro()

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

# logo2dat_link_map(<target>): the linker writes what it linked into the program beside it,
# <program>.map: every file it loaded (for TOOLCHAIN, packaging/record-toolchain.sh) and which
# members of each archive it took.
function(logo2dat_link_map target)
    target_link_options(${target} PRIVATE "LINKER:-Map=$<TARGET_FILE:${target}>.map")
endfunction()
logo2dat_link_map(logo2dat)

# The notices of what the toolchain linked into the tarball's or zip's program, from its link
# map, once it is linked: in the release build its packing asks for them, in a cross build the
# target notices.
if(this_kinds MATCHES "(^|;)(tarball|zip)(;|$)")
    set(notices_name THIRD-PARTY-NOTICES)
    if(WIN32)
        set(notices_name THIRD-PARTY-NOTICES.txt)
    endif()
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-libgcc-file-name
                    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    get_filename_component(gcc_runtime_dir "${libgcc}" DIRECTORY)
    set(notices "${PROJECT_BINARY_DIR}/${notices_name}")
    add_custom_command(OUTPUT "${notices}"
        COMMAND "${CMAKE_COMMAND}" "-DMAP=$<TARGET_FILE:logo2dat>.map" "-DOUTPUT=${notices}"
                "-DGCC_RUNTIME_DIR=${gcc_runtime_dir}" "-DCRLF=$<BOOL:${WIN32}>"
                -P "${CMAKE_CURRENT_LIST_DIR}/third-party-notices.cmake"
        DEPENDS logo2dat "${CMAKE_CURRENT_LIST_DIR}/third-party-notices.cmake"
                "${CMAKE_CURRENT_LIST_DIR}/crlf.cmake"
        COMMENT "Writing ${notices_name}: what the program holds of its libraries"
        VERBATIM)
    if(NOT LOGO2DAT_PACKAGES)
        add_custom_target(notices ALL DEPENDS "${notices}")
    endif()
endif()

if(this_kinds MATCHES "(^|;)deb:([a-z0-9]+)")
    set(deb_arch "${CMAKE_MATCH_2}")
    # The static program gets the hardening that lintian looks for in a .deb's binary too.
    target_compile_options(logo2dat PRIVATE -fstack-protector-strong -Wformat
                                            -Werror=format-security)
    target_compile_definitions(logo2dat PRIVATE _FORTIFY_SOURCE=2)
    add_logo2dat_executable(logo2dat_deb)
    # Linked dynamically, as Debian wants it, where the toolchain links every other program
    # statically (LOGO2DAT_LINK_STATICALLY).
    set_property(TARGET logo2dat_deb PROPERTY LINK_OPTIONS "")
    # Compiled and linked with the flags Debian gives its own packages of that architecture
    # (dpkg-buildflags: its hardening and optimisation, as they move on), after the build
    # type's: Debian's vendor whatever the machine, and nothing of the builder's environment or
    # home. All of its hardening, as before (bindnow, which it leaves out by default); large
    # files on the 32-bit architectures, which a picture past 2 GiB needs; and not the file
    # prefix maps that it makes of the working directory: the build's own, for the source and
    # build directories, keep every path out.
    find_program(env_PATH env)
    find_program(dpkg_buildflags_PATH dpkg-buildflags)
    if(NOT env_PATH OR NOT dpkg_buildflags_PATH)
        message(FATAL_ERROR "dpkg-buildflags not found: the .deb's program is built with the "
                            "flags it gives (Debian: dpkg-dev)")
    endif()
    foreach(flags IN ITEMS CXXFLAGS CPPFLAGS LDFLAGS)
        execute_process(COMMAND "${env_PATH}" -i "PATH=$ENV{PATH}" "DEB_HOST_ARCH=${deb_arch}"
                                DEB_VENDOR=Debian
                                "DEB_BUILD_MAINT_OPTIONS=hardening=+all future=+lfs reproducible=-fixfilepath,-fixdebugpath"
                                "${dpkg_buildflags_PATH}" --get ${flags}
                        OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                        COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(deb_${flags} UNIX_COMMAND "${value}")
    endforeach()
    foreach(target IN ITEMS logo2dat_core logo2dat_deb)
        target_compile_options(${target} PRIVATE ${deb_CPPFLAGS} ${deb_CXXFLAGS})
    endforeach()
    set_target_properties(logo2dat_deb PROPERTIES
                          RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/deb")
    target_link_options(logo2dat_deb PRIVATE ${deb_LDFLAGS} -Wl,--as-needed)
    logo2dat_link_map(logo2dat_deb)
    # Stripped as Debian's own tools strip: symbols, and the compiler's notes.
    add_custom_command(TARGET logo2dat_deb POST_BUILD
        COMMAND "${CMAKE_STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note
                "$<TARGET_FILE:logo2dat_deb>"
        VERBATIM)
endif()

# The packages of a cross build's target, whose programs its tests compare with the release's.
set(LOGO2DAT_RELEASE_PACKAGES "")
if(LOGO2DAT_TARGET)
    release_packages_of(${LOGO2DAT_TARGET})
endif()

if(NOT LOGO2DAT_PACKAGES)
    return()
endif()
if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "LOGO2DAT_PACKAGES needs a native build")
endif()

# --- The settings and the tools of packing --------------------------------------------------

set(LOGO2DAT_MAINTAINER "The logo2dat authors <logo2dat@users.noreply.invalid>" CACHE STRING
    "The Maintainer field of the .deb")
if(NOT LOGO2DAT_MAINTAINER MATCHES "^[^ <>][^<>]* <[^ <>@]+@[^ <>@]+>$")
    message(FATAL_ERROR "LOGO2DAT_MAINTAINER '${LOGO2DAT_MAINTAINER}': not 'Name <user@host>'")
endif()
# The project's page, for the .deb's Homepage field, which is left out while none is set.
set(LOGO2DAT_HOMEPAGE "" CACHE STRING "The project's web page (the .deb's Homepage); empty: none")
set(homepage "")
if(LOGO2DAT_HOMEPAGE)
    if(NOT LOGO2DAT_HOMEPAGE MATCHES "^https?://[^ ]+$")
        message(FATAL_ERROR "LOGO2DAT_HOMEPAGE '${LOGO2DAT_HOMEPAGE}': not an http(s) URL")
    endif()
    set(homepage "Homepage: ${LOGO2DAT_HOMEPAGE}\n")
endif()
# A native Debian package: the version has no Debian revision, so no '-'.
if(NOT LOGO2DAT_VERSION MATCHES "^[0-9][0-9A-Za-z.+~]*$")
    message(FATAL_ERROR "version ${LOGO2DAT_VERSION}: not a native Debian version")
endif()
set(LOGO2DAT_SIGNING_KEY "" CACHE STRING
    "The OpenPGP key (as gpg --local-user takes it) that signs SHA256SUMS; empty: unsigned")
# git makes the source archive, in a clone only: the source archive remakes the other packages
# of its release without it. gpg signs, where there is a key.
set(tools bash dpkg-shlibdeps dpkg-deb awk gzip tar zip md5sum sha256sum)
if(LOGO2DAT_IN_A_CLONE)
    list(APPEND tools git)
endif()
if(LOGO2DAT_SIGNING_KEY)
    list(APPEND tools gpg)
endif()
# Packing runs each where this step found it, and TOOLCHAIN names their packages from there.
set(tool_lines "")
foreach(tool IN LISTS tools)
    string(MAKE_C_IDENTIFIER "${tool}" name)
    find_program(${name}_PATH ${tool})
    if(NOT ${name}_PATH)
        message(FATAL_ERROR "${tool} not found: the release packages need it")
    endif()
    string(APPEND tool_lines "tool ${tool} ${${name}_PATH}\n")
endforeach()

# --- What the packages carry beside the programs, made from the sources ---------------------
#
# Each is written beside itself first and kept, time and all, where its bytes stay: configuring
# again then packs nothing again.

function(keep_if_same file)
    file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
    file(REMOVE "${file}.new")
endfunction()

set(made "${PROJECT_BINARY_DIR}/package-files")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             packaging/windows-readme.txt examples/logo.txt examples/boot/boot.asm
             examples/dos/logo.asm LICENSE CHANGELOG.md
             packaging/debian-changelog.awk)
file(MAKE_DIRECTORY "${made}/zip")
include("${CMAKE_CURRENT_LIST_DIR}/crlf.cmake")
# The zip's texts, with the CR LF line ends of Windows (git keeps LF): LICENSE.txt; the examples,
# which logo2dat and NASM read the same either way; and README.txt, the guide for Windows users.
foreach(pair IN ITEMS "LICENSE=LICENSE.txt" "examples/logo.txt=logo.txt"
                      "examples/boot/boot.asm=boot.asm" "examples/dos/logo.asm=logo.asm")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    logo2dat_with_crlf("${PROJECT_SOURCE_DIR}/${source}" "${made}/zip/${name}.new")
    keep_if_same("${made}/zip/${name}")
endforeach()
# README.txt names the zip's folder, whose name holds the version.
configure_file(packaging/windows-readme.txt "${made}/zip/README.txt.in" @ONLY)
logo2dat_with_crlf("${made}/zip/README.txt.in" "${made}/zip/README.txt.new")
keep_if_same("${made}/zip/README.txt")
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
file(WRITE "${made}/copyright.new"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: logo2dat\n\nFiles: *\nCopyright: ${holder}\nLicense: Expat\n${text}\n")
keep_if_same("${made}/copyright")
# The Debian changelog from CHANGELOG.md, and the man page, gzipped as Debian wants them.
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C TZ=UTC
            "${awk_PATH}" -v "version=${LOGO2DAT_VERSION}" -v "maintainer=${LOGO2DAT_MAINTAINER}"
            -v "epoch=${LOGO2DAT_EPOCH}" -v "commit=${LOGO2DAT_COMMIT}"
            -f "${PROJECT_SOURCE_DIR}/packaging/debian-changelog.awk"
            "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
    OUTPUT_FILE "${made}/changelog.new" COMMAND_ERROR_IS_FATAL ANY)
keep_if_same("${made}/changelog")
foreach(file IN ITEMS "${made}/changelog" "${PROJECT_BINARY_DIR}/logo2dat.1")
    get_filename_component(name "${file}" NAME)
    execute_process(COMMAND "${gzip_PATH}" -9n INPUT_FILE "${file}"
                    OUTPUT_FILE "${made}/${name}.gz.new" COMMAND_ERROR_IS_FATAL ANY)
    keep_if_same("${made}/${name}.gz")
endforeach()
# The .deb's control file, but for the two fields that packing counts from the files it holds:
# Depends (dpkg-shlibdeps) and Installed-Size. The fields, and the blank line that ends them,
# as the packages of 1.2.0 and before have them.
set(summary "turn a text-art logo into assembler data for a PC text-mode screen")
set(description [[
logo2dat reads logo.txt, a picture of ten rows of forty characters, from
the current directory and writes logo.dat beside it: ten db lines of PC
text-mode screen cells (character byte, attribute byte) that NASM, YASM
and FASM read, for a boot loader or DOS program to copy into video memory.

A tilde becomes an invisible cell, an ampersand a solid one, and every
other byte shows as itself in white on black. Lines are read under DOS
text-mode rules on every system, and logo.dat is replaced only after the
whole run has succeeded.]])
string(REPLACE "\n\n" "\n.\n" description "${description}")
string(REPLACE "\n" "\n " description " ${description}")

# --- The programs of each target, and what each package holds -------------------------------
#
# release-packages.txt, which pack.sh reads: the settings of packing, "NAME VALUE" a line; then
# each package, "package ID KIND FILE PROGRAM" (PROGRAM: its program's path inside), followed by
# a line for each file it holds, "file MODE PATH SOURCE", and for a .deb "control TEMPLATE".
# The package tests read its package lines too.

include(ExternalProject)
# What a nested build is built from: the tree but the documents, and what this configure step
# depends on, git's log of HEAD among them (cmake/version.cmake).
set(nested_inputs "")
foreach(dir IN ITEMS cmake man packaging src tests)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false
         "${PROJECT_SOURCE_DIR}/${dir}/*")
    list(APPEND nested_inputs ${files})
endforeach()
get_property(configure_inputs DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY CMAKE_CONFIGURE_DEPENDS)
foreach(file IN LISTS configure_inputs ITEMS CMakeLists.txt)
    file(REAL_PATH "${file}" file BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
    list(APPEND nested_inputs "${file}")
endforeach()

# The examples, where the source has them: the picture, the boot sector and the DOS program.
set(examples examples/logo.txt examples/boot/boot.asm examples/dos/logo.asm)
set(packages "")  # the package lines of release-packages.txt
set(packing_inputs "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
# The most a program of a tarball (static, musl) or of the zip may weigh: the package test
# holds the static programs to it, and the benchmark shows every one beside it.
set(LOGO2DAT_SIZE_LIMIT_tarball 65536)
set(LOGO2DAT_SIZE_LIMIT_zip 262144)
# For the benchmark: each target's program of a tarball or zip, and its limit.
set(programs_listing "")
# The builds whose compilers make the programs, and the C libraries whose symbols give the
# .debs' Depends, for the record of the toolchain.
set(builds "build ${PROJECT_BINARY_DIR}\n")
set(toolchain_packages "")
set(nested_builds "")
foreach(target IN LISTS LOGO2DAT_RELEASE_TARGETS)
    set(program_name logo2dat)
    set(notices_name THIRD-PARTY-NOTICES)
    if(target MATCHES "^windows-")
        set(program_name logo2dat.exe)
        set(notices_name THIRD-PARTY-NOTICES.txt)
    endif()
    release_packages_of(${target})
    if(release_${target}_CROSS)
        set(dir "${PROJECT_BINARY_DIR}/${target}")
        set(program "${dir}/${program_name}")
        set(deb_program "${dir}/deb/${program_name}")
        set(byproducts "${program}")
        if(release_${target}_PACKAGES MATCHES "(^|;)deb:")
            list(APPEND byproducts "${deb_program}")
        endif()
        if(release_${target}_PACKAGES MATCHES "(^|;)(tarball|zip)(;|$)")
            list(APPEND byproducts "${dir}/${notices_name}")
        endif()
        # Configured as the preset cross configures it, so that this build's programs are
        # those its suite tests: the toolchain file and the target name, and the tests and the
        # warnings as this build has them (a rebuilder's newer compiler may warn of more).
        set(args "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${target}.cmake"
                 -DCMAKE_BUILD_TYPE=Release -DLOGO2DAT_RELEASE=ON -DLOGO2DAT_TARGET=${target}
                 -DLOGO2DAT_WARNINGS_AS_ERRORS=${LOGO2DAT_WARNINGS_AS_ERRORS}
                 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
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
        list(APPEND nested_builds release_${target})
        list(APPEND packing_inputs ${byproducts})
        string(APPEND builds "build ${dir}\n")
    else()
        set(dir "${PROJECT_BINARY_DIR}")
        set(program "$<TARGET_FILE:logo2dat>")
        set(deb_program "$<TARGET_FILE:logo2dat_deb>")
        list(APPEND packing_inputs logo2dat)
        if(TARGET logo2dat_deb)
            list(APPEND packing_inputs logo2dat_deb)
        endif()
    endif()
    set(release_${target}_PROGRAM "${program}")

    set(top logo2dat-${LOGO2DAT_VERSION}-${target})
    set(listed "")
    foreach(package IN LISTS release_${target}_PACKAGE_IDS)
        set(kind ${release_${package}_KIND})
        string(APPEND packages "package ${package} ${kind} ${release_${package}_FILE} "
                               "${release_${package}_INSIDE}\n")
        set(entries "")
        if(kind STREQUAL "tarball")
            # The files under a directory of the tarball's name, as under a prefix.
            list(APPEND entries "0755 ${top}/bin/${program_name} ${program}"
                 "0644 ${top}/share/man/man1/logo2dat.1 ${PROJECT_BINARY_DIR}/logo2dat.1")
            foreach(name IN ITEMS README.md LICENSE CHANGELOG.md)
                list(APPEND entries
                     "0644 ${top}/share/doc/logo2dat/${name} ${PROJECT_SOURCE_DIR}/${name}")
            endforeach()
            list(APPEND entries
                 "0644 ${top}/share/doc/logo2dat/THIRD-PARTY-NOTICES ${dir}/${notices_name}")
            foreach(example IN LISTS examples)
                list(APPEND entries "0644 ${top}/${example} ${PROJECT_SOURCE_DIR}/${example}")
            endforeach()
            set(listed ${kind})
        elseif(kind STREQUAL "deb")
            # The files under /usr.
            set(arch ${release_${package}_ARCH})
            # dpkg-shlibdeps gives Depends from the symbols of the target's own C library.
            execute_process(COMMAND dpkg-query --show --showformat=\${db:Status-Status} libc6:${arch}
                            OUTPUT_VARIABLE status ERROR_QUIET)
            if(NOT status STREQUAL "installed")
                message(FATAL_ERROR "libc6:${arch} is not installed: the Depends of "
                                    "${release_${package}_FILE} are given by its symbols "
                                    "(Debian: dpkg --add-architecture ${arch}, then libc6:${arch})")
            endif()
            string(APPEND toolchain_packages "toolchain_package libc6:${arch}\n")
            set(control "${made}/control-${arch}")
            file(WRITE "${control}.new" "Architecture: ${arch}\nDepends: @DEPENDS@\n"
                 "Description: ${summary}\n${description}\n${homepage}"
                 "Maintainer: ${LOGO2DAT_MAINTAINER}\nPackage: logo2dat\nPriority: optional\n"
                 "Section: devel\nVersion: ${LOGO2DAT_VERSION}\n"
                 "Installed-Size: @INSTALLED_SIZE@\n\n")
            keep_if_same("${control}")
            string(APPEND packages "control ${control}\n")
            list(APPEND packing_inputs "${control}")
            set(u usr/share/doc/logo2dat)
            list(APPEND entries "0755 usr/bin/${program_name} ${deb_program}"
                 "0644 usr/share/man/man1/logo2dat.1.gz ${made}/logo2dat.1.gz"
                 "0644 ${u}/copyright ${made}/copyright"
                 "0644 ${u}/changelog.gz ${made}/changelog.gz")
            foreach(example IN LISTS examples)
                list(APPEND entries "0644 ${u}/${example} ${PROJECT_SOURCE_DIR}/${example}")
            endforeach()
        elseif(kind STREQUAL "zip")
            # The files under a directory of the zip's name, the texts with CR LF line ends.
            list(APPEND entries "0755 ${top}/${program_name} ${program}"
                 "0644 ${top}/README.txt ${made}/zip/README.txt"
                 "0644 ${top}/LICENSE.txt ${made}/zip/LICENSE.txt"
                 "0644 ${top}/THIRD-PARTY-NOTICES.txt ${dir}/${notices_name}")
            foreach(example IN LISTS examples)
                get_filename_component(name "${example}" NAME)
                list(APPEND entries "0644 ${top}/${example} ${made}/zip/${name}")
            endforeach()
            set(listed ${kind})
        endif()
        foreach(entry IN LISTS entries)
            string(APPEND packages "file ${entry}\n")
            string(REGEX REPLACE "^[0-9]+ [^ ]+ " "" source "${entry}")
            list(APPEND packing_inputs "${source}")
        endforeach()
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
# The source archive, the tracked files of the commit, in a clone (built from the source
# archive, the release is the other packages).
if(LOGO2DAT_IN_A_CLONE)
    string(APPEND packages "package source source logo2dat-${LOGO2DAT_VERSION}.tar.gz -\n")
endif()

# --- Packing, the build's last step ----------------------------------------------------------

set(output "${PROJECT_BINARY_DIR}/packages")
set(listing "${PROJECT_BINARY_DIR}/release-packages.txt")
file(GENERATE OUTPUT "${listing}" CONTENT "\
# What packaging/pack.sh packs for the build in ${PROJECT_BINARY_DIR}, as its configure step
# wrote it (packaging/packages.cmake).
version ${LOGO2DAT_VERSION}
release ${PROJECT_VERSION}
epoch ${LOGO2DAT_EPOCH}
commit ${LOGO2DAT_COMMIT}
in_a_clone ${LOGO2DAT_IN_A_CLONE}
source_dir ${PROJECT_SOURCE_DIR}
build_dir ${PROJECT_BINARY_DIR}
output_dir ${output}
changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
signing_key ${LOGO2DAT_SIGNING_KEY}
cmake ${CMAKE_COMMAND}
${builds}${toolchain_packages}${tool_lines}${packages}")
set(packed "")
foreach(package IN LISTS LOGO2DAT_RELEASE_PACKAGES)
    list(APPEND packed "${output}/${release_${package}_FILE}")
endforeach()
if(LOGO2DAT_IN_A_CLONE)
    list(APPEND packed "${output}/logo2dat-${LOGO2DAT_VERSION}.tar.gz")
endif()
list(APPEND packed "${output}/TOOLCHAIN" "${output}/SHA256SUMS")
if(LOGO2DAT_SIGNING_KEY)
    list(APPEND packed "${output}/SHA256SUMS.asc" "${output}/logo2dat-signing-key.gpg")
endif()
set(packer "${PROJECT_SOURCE_DIR}/packaging/pack.sh")
add_custom_command(OUTPUT ${packed}
    COMMAND "${bash_PATH}" "${packer}" "${listing}"
    DEPENDS "${listing}" "${packer}" "${PROJECT_SOURCE_DIR}/packaging/record-toolchain.sh"
            "${PROJECT_SOURCE_DIR}/packaging/dpkg-shlibdeps-strict.sh" ${packing_inputs}
    COMMENT "Packing the release into ${output}"
    VERBATIM)
add_custom_target(packages ALL DEPENDS ${packed})
if(nested_builds)
    add_dependencies(packages ${nested_builds})
endif()

# THIRD-PARTY-NOTICES in the build directory (THIRD-PARTY-NOTICES.txt, with CR LF, for Windows):
# the notices of the code that the release's static program takes from its toolchain, which
# the tarball and the zip ship beside it. Included by packaging/packages.cmake in each build
# whose program a tarball or the zip holds: the release build, and the cross build of such a
# target.
#
# Such a program holds its C library and parts of GCC's runtime: musl (Linux), or the mingw-w64
# runtime and winpthreads (Windows), whose licences (MIT, ZPL 2.1, BSD and others) ask for
# their notices to go with every copy; and libgcc, and in the exe libstdc++, under the GNU GPL 3
# with the GCC Runtime Library Exception 3.1, which asks for none. Each library is named with
# the Debian package that holds it; the licences of the first kind follow as Debian records
# them, in that package's copyright file.

if(WIN32)
    set(noticed crt2.o libmingwex.a libwinpthread.a)
    set(runtime libgcc.a libstdc++.a)
    set(notices_name THIRD-PARTY-NOTICES.txt)
else()
    set(noticed "${musl_lib_dir}/libc.a")
    set(runtime libgcc.a)
    set(notices_name THIRD-PARTY-NOTICES)
endif()
find_program(dpkg_query_PATH dpkg-query)
if(NOT dpkg_query_PATH)
    message(FATAL_ERROR "dpkg-query not found: the packages' notices come from the Debian "
                        "packages of the toolchain")
endif()

# debian_package_of(<file> <out>): "PACKAGE VERSION" of the Debian package that holds <file>,
# the path the compiler finds for it unless it is absolute.
function(debian_package_of file out)
    if(NOT IS_ABSOLUTE "${file}")
        execute_process(COMMAND "${CMAKE_CXX_COMPILER}" "-print-file-name=${file}"
                        OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(REAL_PATH "${file}" path)
    # dpkg knows a file of a package that predates /usr merged by its path outside /usr.
    string(REGEX REPLACE "^/usr/" "/" unmerged "${path}")
    foreach(candidate IN ITEMS "${path}" "${unmerged}")
        execute_process(COMMAND "${dpkg_query_PATH}" --search "${candidate}"
                        OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
        if(status EQUAL 0)
            break()
        endif()
    endforeach()
    if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:, ]+)(:[a-z0-9]+)?[:,]")
        message(FATAL_ERROR "${path}, which ${CMAKE_CXX_COMPILER} links into the release's "
                            "program, is in no Debian package: its notice comes from the "
                            "package's copyright file; build with Debian's toolchain")
    endif()
    set(package "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    execute_process(COMMAND "${dpkg_query_PATH}" --show "--showformat=\${Version}" "${package}"
                    OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
    get_filename_component(name "${path}" NAME)
    set(${out} "${package} ${version} ${name}" PARENT_SCOPE)
endfunction()

set(listing "")
set(licences "")
set(seen "")
foreach(kind IN ITEMS noticed runtime)
    foreach(file IN LISTS ${kind})
        debian_package_of("${file}" found)
        string(REPLACE " " ";" found "${found}")
        list(GET found 0 package)
        list(GET found 1 version)
        list(GET found 2 name)
        string(APPEND listing "  ${name}: Debian package ${package}, version ${version}\n")
        string(REGEX REPLACE ":.*" "" doc_package "${package}")
        set(copyright "/usr/share/doc/${doc_package}/copyright")
        if(kind STREQUAL "noticed" AND NOT package IN_LIST seen)
            list(APPEND seen "${package}")
            if(NOT EXISTS "${copyright}")
                message(FATAL_ERROR "${copyright} not found: the notice of ${name}")
            endif()
            file(READ "${copyright}" text)
            string(APPEND licences "\n==== ${package}: ${copyright}\n\n${text}")
        endif()
    endforeach()
endforeach()
set(notices "${PROJECT_BINARY_DIR}/${notices_name}")
file(WRITE "${notices}.new" "\
The logo2dat program of this package holds code of the libraries that it was linked with,
which its build took from these Debian packages:

${listing}
libgcc and libstdc++ are GCC's runtime libraries, under the GNU General Public License,
version 3, with the GCC Runtime Library Exception, version 3.1, which lets a program compiled
by GCC be conveyed on terms of its own choice and asks for no notice. The licences of the
others ask for their notices to go with every copy of the program: here they are, as Debian
records them for each package.
${licences}")
if(WIN32)
    include("${PROJECT_SOURCE_DIR}/packaging/crlf.cmake")
    logo2dat_with_crlf("${notices}.new" "${notices}.new")
endif()
# Kept, time and all, where its bytes stay, so that configuring again packs nothing again.
file(COPY_FILE "${notices}.new" "${notices}" ONLY_IF_DIFFERENT)
file(REMOVE "${notices}.new")

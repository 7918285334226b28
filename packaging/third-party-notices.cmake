# THIRD-PARTY-NOTICES (THIRD-PARTY-NOTICES.txt, with CR LF, for Windows): the notices of the
# code that the release's static program holds of its toolchain, which the tarball and the zip
# ship beside it. packaging/packages.cmake runs it, as a step of the build after the program is
# linked, in each build whose program a tarball or the zip holds: the release build, and the
# cross build of such a target.
#
#   cmake -DMAP=<the program's link map> -DOUTPUT=<file> -DGCC_RUNTIME_DIR=<dir> [-DCRLF=ON]
#         -P third-party-notices.cmake
#
# What the program holds is what its link map says the linker took: each object it loaded
# whole, and each archive of which it took a member (crtbeginS.o and crtendS.o of GCC, but no
# member of libgcc.a, say; no member of libstdc++.a or winpthreads in the exe). Each is named
# with the Debian package that holds it. Those of GCC's runtime (GCC_RUNTIME_DIR, where the
# compiler keeps libgcc.a) are under the GNU GPL 3 with the GCC Runtime Library Exception 3.1,
# which asks for no notice; the others' licences (musl's MIT, the mingw-w64 runtime's ZPL 2.1,
# BSD and others) ask for their notices to go with every copy: they follow, as Debian records
# them in that package's copyright file.

cmake_minimum_required(VERSION 3.25)
foreach(variable IN ITEMS MAP OUTPUT GCC_RUNTIME_DIR)
    if(NOT ${variable})
        message(FATAL_ERROR "third-party-notices.cmake: no ${variable}")
    endif()
endforeach()
find_program(dpkg_query_PATH dpkg-query)
if(NOT dpkg_query_PATH)
    message(FATAL_ERROR "dpkg-query not found: the packages' notices come from the Debian "
                        "packages of the toolchain")
endif()
file(REAL_PATH "${GCC_RUNTIME_DIR}" gcc_runtime_dir)

# The files the program holds code of, from the link map: "LOAD FILE" for every file loaded, and
# under "Archive member included to satisfy reference by file (symbol)" an "ARCHIVE(MEMBER)"
# line for each member taken. Only those of the system: not the build's own objects.
file(STRINGS "${MAP}" lines)
set(held "")
set(in_members FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^Archive member included")
        set(in_members TRUE)
    elseif(line MATCHES "^(Discarded input sections|Allocating common symbols|Memory Configuration)")
        set(in_members FALSE)
    elseif(in_members AND line MATCHES "^(/[^()]+\\.a)\\(")
        list(APPEND held "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^LOAD (/[^ ]+\\.(o|obj))$")
        list(APPEND held "${CMAKE_MATCH_1}")
    endif()
endforeach()
set(paths "")
foreach(file IN LISTS held)
    file(REAL_PATH "${file}" path)
    list(APPEND paths "${path}")
endforeach()
list(REMOVE_DUPLICATES paths)
list(SORT paths)
if(NOT paths)
    message(FATAL_ERROR "${MAP} names no file of the system that the program holds: not a link map")
endif()

# debian_package_of(<path> <out>): "PACKAGE VERSION" of the Debian package that holds <path>.
function(debian_package_of path out)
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
        message(FATAL_ERROR "${path}, which the release's program holds code of, is in no Debian "
                            "package: its notice comes from the package's copyright file; build "
                            "with Debian's toolchain")
    endif()
    set(package "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    execute_process(COMMAND "${dpkg_query_PATH}" --show "--showformat=\${Version}" "${package}"
                    OUTPUT_VARIABLE version COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${package};${version}" PARENT_SCOPE)
endfunction()

# The files of each package, in the order first met; GCC's runtime apart.
set(packages "")
set(runtime_names "")
foreach(path IN LISTS paths)
    debian_package_of("${path}" found)
    list(GET found 0 package)
    list(GET found 1 version)
    get_filename_component(name "${path}" NAME)
    string(MAKE_C_IDENTIFIER "${package}" id)
    if(NOT package IN_LIST packages)
        list(APPEND packages "${package}")
        set(version_${id} "${version}")
        set(names_${id} "")
    endif()
    list(APPEND names_${id} "${name}")
    string(FIND "${path}" "${gcc_runtime_dir}/" at)
    if(at EQUAL 0)
        set(runtime_${id} TRUE)
        list(APPEND runtime_names "${name}")
    endif()
endforeach()

set(listing "")
set(licences "")
foreach(package IN LISTS packages)
    string(MAKE_C_IDENTIFIER "${package}" id)
    list(JOIN names_${id} ", " names)
    string(APPEND listing "  ${names}: Debian package ${package}, version ${version_${id}}\n")
    if(runtime_${id})
        continue()
    endif()
    string(REGEX REPLACE ":.*" "" doc_package "${package}")
    set(copyright "/usr/share/doc/${doc_package}/copyright")
    if(NOT EXISTS "${copyright}")
        message(FATAL_ERROR "${copyright} not found: the notice of ${names}")
    endif()
    file(READ "${copyright}" text)
    string(APPEND licences "\n==== ${package}: ${copyright}\n\n${text}")
endforeach()

set(runtime "")
if(runtime_names)
    list(JOIN runtime_names ", " runtime_names)
    set(runtime "\
${runtime_names}: parts of GCC's runtime, under the GNU General Public
License, version 3, with the GCC Runtime Library Exception, version 3.1, which lets a program
compiled by GCC be conveyed on terms of its own choice and asks for no notice.

")
endif()
file(WRITE "${OUTPUT}.new" "\
The logo2dat program of this package holds code of these files of the libraries that it was
linked with, which its build took from these Debian packages:

${listing}
${runtime}The licences of the others ask for their notices to go with every copy of the
program: here they are, as Debian records them for each package.
${licences}")
if(CRLF)
    include("${CMAKE_CURRENT_LIST_DIR}/crlf.cmake")
    logo2dat_with_crlf("${OUTPUT}.new" "${OUTPUT}.new")
endif()
# Kept, time and all, where its bytes stay, so that linking again packs nothing again.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

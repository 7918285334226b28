# The documents that name the release's packages hold to the table of release targets
# (packaging/release-targets.cmake), as its third reader: the README's downloads name every
# package of every target, the benchmark's figures have a size row for every target, and no
# document names a package or a target that the table does not have. A target added to the
# table, or taken out of it, fails here until the documents say so.
#
#   cmake -DSOURCE_DIR=<source dir> -P release-packages-in-documents.cmake

cmake_minimum_required(VERSION 3.25)

# Each package a target's PACKAGES kind makes, as its file is named.
set(targets "")
set(packages "")
function(release_target name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "CROSS" "MACHINE"
                          "BUILD_ARGS;PACKAGES;RUNNER;APT;NOTICES")
    set(made "")
    foreach(kind IN LISTS arg_PACKAGES)
        if(kind STREQUAL "tarball")
            list(APPEND made "logo2dat-VERSION-${name}.tar.gz")
        elseif(kind STREQUAL "zip")
            list(APPEND made "logo2dat-VERSION-${name}.zip")
        elseif(kind MATCHES "^deb:(.+)$")
            list(APPEND made "logo2dat_VERSION_${CMAKE_MATCH_1}.deb")
        else()
            message(FATAL_ERROR "release target ${name}: no package kind ${kind}")
        endif()
    endforeach()
    set(targets ${targets} ${name} PARENT_SCOPE)
    set(packages ${packages} ${made} PARENT_SCOPE)
endfunction()
include("${SOURCE_DIR}/packaging/release-targets.cmake")
if(NOT packages)
    message(FATAL_ERROR "packaging/release-targets.cmake gives no package")
endif()

set(failures "")

# Every package, in the README's downloads.
file(READ "${SOURCE_DIR}/README.md" readme)
foreach(package IN LISTS packages)
    string(FIND "${readme}" "`${package}`" at)
    if(at EQUAL -1)
        list(APPEND failures "README.md does not offer `${package}` among the downloads")
    endif()
endforeach()

# Every target, in the benchmark's figures, which weigh each target's program.
file(STRINGS "${SOURCE_DIR}/docs/benchmark.md" rows REGEX "^[^ ]+ program \\([a-z]+\\), stripped")
set(weighed "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE " .*" "" target "${row}")
    list(APPEND weighed "${target}")
endforeach()
foreach(target IN LISTS targets)
    if(NOT target IN_LIST weighed)
        string(CONCAT failure "docs/benchmark.md has no size row of the target ${target}: "
                              "run bench/run.sh on the release build and put its table in")
        list(APPEND failures "${failure}")
    endif()
endforeach()
foreach(target IN LISTS weighed)
    if(NOT target IN_LIST targets)
        list(APPEND failures "docs/benchmark.md weighs ${target}, which is no release target")
    endif()
endforeach()

# No package but the table's, in any document that names packages (CHANGELOG.md tells what
# earlier versions had).
file(GLOB documents "${SOURCE_DIR}/docs/*.md")
list(APPEND documents "${SOURCE_DIR}/README.md" "${SOURCE_DIR}/CONTRIBUTING.md"
     "${SOURCE_DIR}/packaging/windows-readme.txt")
foreach(document IN LISTS documents)
    file(READ "${document}" text)
    string(REGEX MATCHALL
           "logo2dat(-VERSION-[A-Za-z0-9_.-]+\\.(tar\\.gz|zip)|_VERSION_[A-Za-z0-9]+\\.deb)"
           named "${text}")
    list(REMOVE_DUPLICATES named)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${document}")
    foreach(package IN LISTS named)
        if(NOT package IN_LIST packages)
            list(APPEND failures "${name} names ${package}, which no release target makes")
        endif()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n  " failures)
    message(FATAL_ERROR "The documents and packaging/release-targets.cmake differ:\n  "
                        "${failures}")
endif()
list(LENGTH packages count)
message(STATUS "The documents name the ${count} packages of the release targets: ${targets}")

# cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DPREFIX=<new dir> -DPROGRAM=<file name>
#       -P check-install.cmake
#
# Installs the build into PREFIX, a new directory, and checks that it holds these files and no
# other, the documents and the example as the source has them.

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(doc share/doc/logo2dat)
set(expected bin/${PROGRAM} share/man/man1/logo2dat.1 ${doc}/CHANGELOG.md ${doc}/LICENSE
             ${doc}/README.md ${doc}/examples/logo.txt)
list(SORT expected)
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
foreach(pair IN ITEMS README.md=README.md CHANGELOG.md=CHANGELOG.md LICENSE=LICENSE
                      examples/logo.txt=examples/logo.txt)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SOURCE_DIR}/${source}"
                            "${PREFIX}/${doc}/${name}" RESULT_VARIABLE differs)
    if(differs)
        message(FATAL_ERROR "${doc}/${name} is not the source's ${source}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")

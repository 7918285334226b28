# cmake -DSOURCE_DIR=<source> -DBUILD_DIR=<new dir> -DPREFIX=<new dir> -DPROGRAM=<file name>
#       -DGENERATOR=<generator> [-DTOOLCHAIN_FILE=<file>] -P check-install.cmake
#
# Builds the program from SOURCE_DIR in BUILD_DIR, a tree of the test's own (for the system
# TOOLCHAIN_FILE is for, where one is given), installs it into PREFIX, and checks that PREFIX
# holds these files and no other, the documents and the examples as the source has them. The
# tree is the test's own because cmake --install writes the list of what it installed,
# install_manifest.txt, into the tree it installs from: the user's tree keeps the one that its
# uninstall reads.

foreach(dir IN ITEMS "${BUILD_DIR}" "${PREFIX}")
    file(REMOVE_RECURSE "${dir}")
endforeach()
set(toolchain "")
if(TOOLCHAIN_FILE)
    set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G "${GENERATOR}"
                        ${toolchain} -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target logo2dat
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(doc share/doc/logo2dat)
set(expected bin/${PROGRAM} share/man/man1/logo2dat.1 ${doc}/CHANGELOG.md ${doc}/LICENSE
             ${doc}/README.md ${doc}/examples/logo.txt ${doc}/examples/boot/boot.asm
             ${doc}/examples/dos/logo.asm)
list(SORT expected)
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
foreach(name IN ITEMS README.md CHANGELOG.md LICENSE examples/logo.txt examples/boot/boot.asm
                      examples/dos/logo.asm)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SOURCE_DIR}/${name}"
                            "${PREFIX}/${doc}/${name}" RESULT_VARIABLE differs)
    if(differs)
        message(FATAL_ERROR "${doc}/${name} is not the source's ${name}")
    endif()
endforeach()
file(REMOVE_RECURSE "${BUILD_DIR}" "${PREFIX}")

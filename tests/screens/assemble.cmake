# Converts a picture with logo2dat, assembles the result with one assembler and compares the
# bytes with the screen the picture stands for.
#
#   cmake -DLOGO2DAT=<command> -DASSEMBLER=<nasm|yasm|fasm> -DASSEMBLER_PATH=<program>
#         -DPICTURE=<logo.txt> -DSCREEN=<expected.bin> -DWORK=<directory> -P assemble.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${PICTURE}" "${WORK}/logo.txt")

execute_process(COMMAND ${LOGO2DAT} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "logo2dat failed: ${status}")
endif()

if(ASSEMBLER STREQUAL "fasm")
    file(WRITE "${WORK}/screen.asm" "include 'logo.dat'\n")
    set(command "${ASSEMBLER_PATH}" screen.asm screen.bin)
else()
    file(WRITE "${WORK}/screen.asm" "%include \"logo.dat\"\n")
    set(command "${ASSEMBLER_PATH}" -f bin -o screen.bin screen.asm)
endif()
execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "" AND NOT ASSEMBLER STREQUAL "fasm")
    message(FATAL_ERROR "${ASSEMBLER} failed (${status}):\n${output}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/screen.bin" "${SCREEN}"
                RESULT_VARIABLE different)
if(different)
    file(READ "${WORK}/screen.bin" got HEX)
    file(READ "${SCREEN}" want HEX)
    message(FATAL_ERROR "${ASSEMBLER} made other screen bytes:\n got  ${got}\n want ${want}")
endif()

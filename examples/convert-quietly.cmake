# Runs logo2dat in the current directory, as the examples' builds do, without its ten line
# reports: the first build of a new user prints those of the bundled picture once, from the
# example target, and the examples' own conversions of it would repeat them. Warnings and
# errors still show.
#
#   cmake -DLOGO2DAT=<program> -P convert-quietly.cmake

execute_process(COMMAND "${LOGO2DAT}" OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    # In script mode, the current binary directory is the one it runs in.
    message(FATAL_ERROR "logo2dat failed in ${CMAKE_CURRENT_BINARY_DIR}: ${status}")
endif()

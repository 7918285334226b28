# Prints the table of release targets (release-targets.cmake), a line each, for the scripts
# that are not CMake (.ci/run), on standard output:
#
#   cmake -P packaging/list-release-targets.cmake
#   NAME cross|native APT-PACKAGE...

cmake_minimum_required(VERSION 3.25)
function(release_target name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "CROSS" "MACHINE" "PACKAGES;RUNNER;APT;NOTICES")
    set(how native)
    if(arg_CROSS)
        set(how cross)
    endif()
    list(JOIN arg_APT " " apt)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${name} ${how} ${apt}")
endfunction()
include("${CMAKE_CURRENT_LIST_DIR}/release-targets.cmake")

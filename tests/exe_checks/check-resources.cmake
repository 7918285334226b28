# Fails unless the exe carries what Windows shows in its Properties (the version resource, with
# this version: x.y.z in numbers, and the whole version as text, which a snapshot's is) and the
# manifest it starts it by (run as the invoker; each Windows of SUPPORTED_WINDOWS, a list of
# "name=GUID", named as supported).
#
#   cmake -DWINDRES=<windres> -DEXECUTABLE=<file.exe> -DVERSION=<x.y.z>
#         -DTEXT_VERSION=<version> "-DSUPPORTED_WINDOWS=<name=GUID;...>" -P check-resources.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${WINDRES}" -i "${EXECUTABLE}" -O rc OUTPUT_VARIABLE resources
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${WINDRES} cannot read the resources of ${EXECUTABLE}: ${errors}")
endif()

string(REPLACE "." ", " numbers "${VERSION}")
set(wanted
    "FILEVERSION ${numbers}, 0"
    "PRODUCTVERSION ${numbers}, 0"
    "VALUE \"ProductName\", \"logo2dat\""
    "VALUE \"FileDescription\", \""
    "VALUE \"FileVersion\", \"${TEXT_VERSION}\""
    "VALUE \"ProductVersion\", \"${TEXT_VERSION}\""
    "VALUE \"LegalCopyright\", \"Copyright (c) "
    "The logo2dat authors"
    "VALUE \"OriginalFilename\", \"logo2dat.exe\""
    "1 24 /* RT_MANIFEST */"
    "requestedExecutionLevel level=\"\"asInvoker\"\" uiAccess=\"\"false\"\"")
if(NOT SUPPORTED_WINDOWS)
    message(FATAL_ERROR "SUPPORTED_WINDOWS names no Windows to look for")
endif()
foreach(windows IN LISTS SUPPORTED_WINDOWS)
    string(REGEX REPLACE ".*=" "" guid "${windows}")
    list(APPEND wanted "supportedOS Id=\"\"{${guid}}\"\"")
endforeach()
foreach(text IN LISTS wanted)
    string(FIND "${resources}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${EXECUTABLE} lacks ${text} in its resources:\n${resources}")
    endif()
endforeach()
message(STATUS "${EXECUTABLE}: version ${TEXT_VERSION} and the manifest are in its resources")

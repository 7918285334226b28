# Fails unless the exe carries what Windows shows in its Properties (the version resource, with
# this version) and the manifest it starts it by (run as the invoker; Vista to 10 supported).
#
#   cmake -DWINDRES=<windres> -DEXECUTABLE=<file.exe> -DVERSION=<x.y.z> -P check-resources.cmake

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
    "VALUE \"FileVersion\", \"${VERSION}\""
    "VALUE \"ProductVersion\", \"${VERSION}\""
    "VALUE \"LegalCopyright\", \"Copyright (c) "
    "The logo2dat authors"
    "VALUE \"OriginalFilename\", \"logo2dat.exe\""
    "1 24 /* RT_MANIFEST */"
    "requestedExecutionLevel level=\"\"asInvoker\"\" uiAccess=\"\"false\"\""
    "supportedOS Id=\"\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"\""  # Vista
    "supportedOS Id=\"\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"\""  # 7
    "supportedOS Id=\"\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"\""  # 8
    "supportedOS Id=\"\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"\""  # 8.1
    "supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\"")  # 10 and 11
foreach(text IN LISTS wanted)
    string(FIND "${resources}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${EXECUTABLE} lacks ${text} in its resources:\n${resources}")
    endif()
endforeach()
message(STATUS "${EXECUTABLE}: version ${VERSION} and the manifest are in its resources")

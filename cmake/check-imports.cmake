# Fails unless the executable imports only DLLs that every Windows has.
#
#   cmake -DOBJDUMP=<objdump> -DEXECUTABLE=<file.exe> -P check-imports.cmake

cmake_minimum_required(VERSION 3.25)

set(system_dlls kernel32.dll msvcrt.dll advapi32.dll user32.dll ntdll.dll)
execute_process(COMMAND "${OBJDUMP}" -p "${EXECUTABLE}" OUTPUT_VARIABLE dump
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${EXECUTABLE} failed: ${status}")
endif()
if(NOT dump MATCHES "file format pei-i386" OR NOT dump MATCHES "Magic[\t ]+010b"
   OR NOT dump MATCHES "Subsystem[\t ]+00000003")
    message(FATAL_ERROR "${EXECUTABLE} is not a PE32 console program for i386")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${EXECUTABLE}")
endif()
foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(TOLOWER "${dll}" dll)
    message(STATUS "imports ${dll}")
    if(NOT dll IN_LIST system_dlls)
        message(FATAL_ERROR "${EXECUTABLE} needs ${dll}, which a bare Windows lacks")
    endif()
endforeach()

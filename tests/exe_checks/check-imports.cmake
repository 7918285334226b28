# Fails unless the executable is a 32-bit console program that runs on every Windows from XP
# SP3 on: its PE header names Windows 5.1 as the oldest it needs, and it imports only from
# KERNEL32.dll and msvcrt.dll, only names on the list in windows-imports.txt, beside this
# script, where each has been checked to be in XP.
#
#   cmake -DOBJDUMP=<objdump> -DNM=<nm> -DCXX=<mingw-w64 g++> -DEXECUTABLE=<file.exe>
#         -P check-imports.cmake
#
# The list, not the mingw-w64 headers, decides: they declare calls of later Windows even for
# _WIN32_WINNT 0x0501. The msvcrt.dll names on the list are checked too, against mingw-w64's
# import library of the Visual C++ 7.0 runtime (libmsvcr70.a), from which XP's msvcrt.dll is
# built: calls that msvcrt.dll gained later (_get_errno, fopen_s, _fseeki64) are not there.

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${OBJDUMP}" -p "${EXECUTABLE}" OUTPUT_VARIABLE dump
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${EXECUTABLE} failed: ${status}")
endif()
if(NOT dump MATCHES "file format pei-i386" OR NOT dump MATCHES "Magic[\t ]+010b"
   OR NOT dump MATCHES "Subsystem[\t ]+00000003")
    message(FATAL_ERROR "${EXECUTABLE} is not a PE32 console program for i386")
endif()
foreach(field IN ITEMS OSystemVersion SubsystemVersion)
    if(NOT dump MATCHES "Major${field}[\t ]+5\n" OR NOT dump MATCHES "Minor${field}[\t ]+1\n")
        message(FATAL_ERROR "${EXECUTABLE}: its PE header does not name Windows XP (5.1) "
                            "in ${field}")
    endif()
endforeach()

# The import tables: "DLL Name: X", then one line per imported name, then a blank line.
set(dll "")
set(kernel32_names "")
set(msvcrt_names "")
string(REPLACE "\n" ";" lines "${dump}")
foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: (.+)$")
        string(TOLOWER "${CMAKE_MATCH_1}" dll)
        message(STATUS "imports from ${dll}")
        if(NOT dll MATCHES "^(kernel32|msvcrt)\\.dll$")
            message(FATAL_ERROR "${EXECUTABLE} needs ${dll}: only KERNEL32.dll and msvcrt.dll "
                                "are checked against what Windows XP has")
        endif()
        string(REPLACE ".dll" "" dll "${dll}")
    elseif(dll AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([A-Za-z_][A-Za-z0-9_]*)$")
        list(APPEND ${dll}_names "${CMAKE_MATCH_1}")
    elseif(line STREQUAL "")
        set(dll "")
    endif()
endforeach()
if(NOT kernel32_names OR NOT msvcrt_names)
    message(FATAL_ERROR "no imports found in ${EXECUTABLE}")
endif()

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/windows-imports.txt" entries REGEX "^[^#]")
set(listed_kernel32 "")
set(listed_msvcrt "")
foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^(KERNEL32|msvcrt)\\.dll +([A-Za-z_][A-Za-z0-9_]*) +(NT [0-9.]+|XP)")
        message(FATAL_ERROR "windows-imports.txt: not <DLL> <name> <Windows>: ${entry}")
    endif()
    string(TOLOWER "${CMAKE_MATCH_1}" listed_dll)
    list(APPEND listed_${listed_dll} "${CMAKE_MATCH_2}")
endforeach()
set(unlisted "")
foreach(dll IN ITEMS kernel32 msvcrt)
    foreach(name IN LISTS ${dll}_names)
        if(NOT name IN_LIST listed_${dll})
            list(APPEND unlisted "${dll}.dll ${name}")
        endif()
    endforeach()
endforeach()
if(unlisted)
    list(JOIN unlisted "\n  " unlisted)
    message(FATAL_ERROR "${EXECUTABLE} imports what windows-imports.txt does not list as in "
                        "Windows XP:\n  ${unlisted}\nAdd a name there only once you have "
                        "checked which Windows brought it.")
endif()

execute_process(COMMAND "${CXX}" -print-file-name=libmsvcr70.a OUTPUT_VARIABLE library
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND "${NM}" "${library}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT symbols MATCHES "__imp__strlen")
    message(FATAL_ERROR "cannot list the exports of the Visual C++ 7.0 runtime (${library})")
endif()
set(missing "")
foreach(name IN LISTS listed_msvcrt)
    if(NOT symbols MATCHES " [ID] __imp__${name}\n")
        list(APPEND missing "${name}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "windows-imports.txt lists for msvcrt.dll what Windows XP's lacks: "
                        "${missing}")
endif()
list(LENGTH kernel32_names kernel32_count)
list(LENGTH msvcrt_names msvcrt_count)
message(STATUS "${kernel32_count} KERNEL32.dll and ${msvcrt_count} msvcrt.dll imports, "
               "all listed as in Windows XP")

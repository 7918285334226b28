# The reading of .text's tables (text-tables.cmake) against objdump dumps of its last rows:
# each fixture and the code end it must give (none: .text does not end with the tables).
#
#   cmake -DFIXTURES=<dir> -P text-tables-test.cmake

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/text-tables.cmake")

set(cases
    "objdump-tail-plain.txt=0x404210"
    # The last row's characters start with digits: "0@@." (a table at 0x404030), and another
    # row's hold a bracket, a semicolon and a backslash.
    "objdump-tail-text-looks-like-hex.txt=0x404050"
    # The section ends in the middle of a row, which objdump pads with spaces.
    "objdump-tail-ends-mid-row.txt=0x404210"
    "objdump-tail-no-tables.txt=none")
set(failures "")
foreach(case IN LISTS cases)
    string(REGEX REPLACE "=.*" "" fixture "${case}")
    string(REGEX REPLACE ".*=" "" expected "${case}")
    file(READ "${FIXTURES}/${fixture}" dump)
    code_before_tables("${dump}" found)
    if(NOT found)
        set(found none)
    endif()
    if(NOT found STREQUAL expected)
        list(APPEND failures "${fixture}: ${found}, not ${expected}")
    endif()
endforeach()
if(failures)
    list(JOIN failures "\n  " failures)
    message(FATAL_ERROR "the code's end, read wrongly:\n  ${failures}")
endif()

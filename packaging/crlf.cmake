# Text with Windows' CR LF line ends, as the zip holds its texts: every line end CR LF, whether
# it was LF or CR LF. The one way of it, for the build that makes the zip's texts and the checks
# that compare them, and what wine's console writes, with their sources:
#
#   cmake -DINPUT=<file> -DOUTPUT=<file> -P packaging/crlf.cmake
#   include(packaging/crlf.cmake), then logo2dat_with_crlf(<input> <output>)

function(logo2dat_with_crlf input output)
    file(READ "${input}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${output}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    logo2dat_with_crlf("${INPUT}" "${OUTPUT}")
endif()

# code_before_tables(<dump> <out>): where the code of .text ends, from <dump>, the output of
# `objdump -s -j .text` over the section's last bytes. The linker ends .text with data, not
# code: the constructor and destructor tables, each a word of -1, the functions, and a word
# of 0. They are found from the end, without symbols, which a released exe has none of. <out>
# is the address of the first table (0x...), or empty where .text does not end with both.
#
# A row of the dump is " ADDRESS", four groups of up to eight hex digits (four bytes) each
# after a space, padded with spaces to the same width where the section ends mid-row, then a
# space and the row's bytes as characters, which may look like hex digits themselves: the
# groups are read from their columns, never matched up to the characters.
function(code_before_tables dump out)
    set(words "")
    set(addresses "")
    # Brackets, semicolons and backslashes in the characters would change how CMake splits the
    # text into a list.
    string(REGEX REPLACE "[][;\\]" "." dump "${dump}")
    string(REPLACE "\n" ";" lines "${dump}")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^ ([0-9a-f]+) ")
            continue()
        endif()
        set(address "0x${CMAKE_MATCH_1}")
        string(LENGTH "${CMAKE_MATCH_1}" skip)
        math(EXPR skip "${skip} + 1")
        string(SUBSTRING "${line}" ${skip} 36 groups)  # " xxxxxxxx" four times
        foreach(group RANGE 3)
            math(EXPR at "${group} * 9")
            string(SUBSTRING "${groups}" ${at} 9 word)
            string(STRIP "${word}" word)
            if(NOT word MATCHES "^[0-9a-f]+$")
                break()
            endif()
            list(APPEND words "${word}")
            math(EXPR word_address "${address} + 4 * ${group}" OUTPUT_FORMAT HEXADECIMAL)
            list(APPEND addresses "${word_address}")
        endforeach()
    endforeach()
    list(LENGTH words index)
    set(found "")
    foreach(table IN ITEMS destructors constructors)
        math(EXPR index "${index} - 1")
        if(index LESS 0)
            break()
        endif()
        list(GET words ${index} word)
        if(NOT word STREQUAL "00000000")
            break()
        endif()
        while(index GREATER 0)
            math(EXPR index "${index} - 1")
            list(GET words ${index} word)
            if(word STREQUAL "ffffffff")
                list(APPEND found ${table})
                break()
            endif()
        endwhile()
    endforeach()
    set(${out} "" PARENT_SCOPE)
    if(found STREQUAL "destructors;constructors")
        list(GET addresses ${index} first_table)
        set(${out} "${first_table}" PARENT_SCOPE)
    endif()
endfunction()

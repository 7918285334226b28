# Run by CPack after each generator has made its packages, before it copies them out
# (CPACK_POST_BUILD_SCRIPTS). CPack writes no checksums: SHA256SUMS lists every release file
# that is there, those just made and those in the output directory.

set(sums "")
foreach(name IN LISTS CPACK_LOGO2DAT_FILES)
    set(file "${CPACK_TOPLEVEL_DIRECTORY}/${name}")
    if(NOT file IN_LIST CPACK_PACKAGE_FILES)
        set(file "${CPACK_OUTPUT_FILE_PREFIX}/${name}")
    endif()
    if(EXISTS "${file}")
        file(SHA256 "${file}" sum)
        string(APPEND sums "${sum}  ${name}\n")
    endif()
endforeach()
file(WRITE "${CPACK_OUTPUT_FILE_PREFIX}/SHA256SUMS" "${sums}")

# Run by CPack after the TGZ and ZIP generators have made their packages
# (CPACK_POST_BUILD_SCRIPTS), before it copies them out: each is made again from its own files,
# every entry root's, 0755 or 0644, at the commit's time and in the order of its name, so that
# any user packs the same bytes under any umask, with no fakeroot.
#
# CPack 3.25's archive generator writes the packer's uid and gid into every entry, and has no
# setting for them. The tarball is made again by GNU tar, its owner root; the zip by Info-ZIP's
# zip without extra fields (-X): no Unix owner, only the DOS time (in UTC: the settings hook
# sets TZ), which Windows reads.

if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
    return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/package-entries.cmake")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    file(MAKE_DIRECTORY "${tree}")
    execute_process(COMMAND "${CPACK_LOGO2DAT_CMAKE}" -E tar xf "${package}"
                    WORKING_DIRECTORY "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    logo2dat_fix_entries("${tree}" "${CPACK_LOGO2DAT_EPOCH}")
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
    list(SORT entries)
    list(JOIN entries "\n" listing)
    file(WRITE "${tree}.list" "${listing}\n")
    file(REMOVE "${package}")
    if(CPACK_GENERATOR STREQUAL "TGZ")
        execute_process(
            COMMAND "${CPACK_LOGO2DAT_GNU_TAR}" -C "${tree}" --create --format=ustar --no-recursion
                    --owner=root:0 --group=root:0 "--files-from=${tree}.list"
            COMMAND "${CPACK_LOGO2DAT_GZIP}" -9n
            OUTPUT_FILE "${package}" RESULTS_VARIABLE statuses)
    else()
        execute_process(COMMAND "${CPACK_LOGO2DAT_INFO_ZIP}" -X -9 -q "${package}" -@
                        INPUT_FILE "${tree}.list" WORKING_DIRECTORY "${tree}"
                        RESULTS_VARIABLE statuses)
    endif()
    if(NOT statuses MATCHES "^0(;0)?$")
        message(FATAL_ERROR "${package}: making it again from its files ended with ${statuses}")
    endif()
    file(REMOVE_RECURSE "${tree}" "${tree}.list")
endforeach()

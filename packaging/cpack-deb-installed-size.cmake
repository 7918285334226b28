# Run by CPack after the DEB generator has made its packages (CPACK_POST_BUILD_SCRIPTS): their
# Installed-Size as Debian counts it, the same on every file system, and the modes and the
# commit's time on every entry, whatever the packer's umask.
#
# CPack 3.25 sums the sizes that the file system gives the staged files and directories, which
# has no setting: a directory weighs 4 KiB on ext4 and next to nothing on tmpfs, so the sum
# differs from one to the other. dpkg-gencontrol counts each file's size in KiB, rounded up,
# and 1 for every directory, the top one too. The control file is given that count, and
# dpkg-deb makes the package again from the same files.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/package-entries.cmake")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${CPACK_LOGO2DAT_DPKG_DEB}" --raw-extract "${deb}" "${tree}"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
    set(size 1)
    foreach(entry IN LISTS entries)
        if(entry MATCHES "^DEBIAN(/|$)")
            continue()
        elseif(IS_SYMLINK "${tree}/${entry}" OR IS_DIRECTORY "${tree}/${entry}")
            math(EXPR size "${size} + 1")
        else()
            file(SIZE "${tree}/${entry}" bytes)
            math(EXPR size "${size} + (${bytes} + 1023) / 1024")
        endif()
    endforeach()
    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" fixed
           "${control}")
    if(fixed STREQUAL control AND NOT control MATCHES "\nInstalled-Size: ${size}\n")
        message(FATAL_ERROR "${deb}: its control file has no Installed-Size to set")
    endif()
    file(WRITE "${tree}/DEBIAN/control" "${fixed}")
    # dpkg-deb clamps the times of the entries to SOURCE_DATE_EPOCH, which leaves a file just
    # written (the control file) at now where the commit is later than now: a clock a day
    # behind the committer's would give another package. Every entry takes the commit's time,
    # and modes that are not the umask's (dpkg-deb refuses a control directory of 0700).
    logo2dat_fix_entries("${tree}" "${CPACK_LOGO2DAT_EPOCH}")
    execute_process(COMMAND "${CPACK_LOGO2DAT_DPKG_DEB}" --root-owner-group -Zxz --build
                            "${tree}" "${deb}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()

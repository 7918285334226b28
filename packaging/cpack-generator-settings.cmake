# What CPack 3.25 does not do for the release packages by itself. CPack reads this file three
# times for each of its generators: as its CPACK_PROJECT_CONFIG_FILE, as a pre-build script
# (the files are staged) and as a post-build script (the package is made, not yet copied out).

if(DEFINED CPACK_PACKAGE_FILES)
    # The package file gets the umask's mode, and CPack copies it along: 0644. The DEB generator
    # also writes the umask's mode into the header of each ar member (name[16] time[12]
    # owner[6] group[6] mode[8] size[10] "`\n", after the 8 bytes of "!<arch>\n"): 100644.
    set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(CHMOD ${CPACK_PACKAGE_FILES} PERMISSIONS ${readable})
    if(CPACK_GENERATOR STREQUAL "DEB")
        foreach(deb IN LISTS CPACK_PACKAGE_FILES)
            file(SIZE "${deb}" end)
            set(offset 8)
            while(offset LESS end)
                file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
                string(SUBSTRING "${header}" 48 10 size)
                string(STRIP "${size}" size)
                math(EXPR mode_at "${offset} + 40")
                execute_process(COMMAND printf "100644  "
                                COMMAND dd "of=${deb}" bs=1 seek=${mode_at} conv=notrunc status=none
                                COMMAND_ERROR_IS_FATAL ANY)
                math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
            endwhile()
        endforeach()
    endif()
    # CPack writes no checksums of all its packages: SHA256SUMS, rewritten after every
    # generator, for those in the output directory and the one just made. Anything else there
    # is an old package and goes.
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
    file(CHMOD "${CPACK_OUTPUT_FILE_PREFIX}/SHA256SUMS" PERMISSIONS ${readable})
    file(GLOB others RELATIVE "${CPACK_OUTPUT_FILE_PREFIX}" "${CPACK_OUTPUT_FILE_PREFIX}/*")
    list(REMOVE_ITEM others ${CPACK_LOGO2DAT_FILES} SHA256SUMS)
    if(others)
        list(TRANSFORM others PREPEND "${CPACK_OUTPUT_FILE_PREFIX}/")
        file(REMOVE_RECURSE ${others})
    endif()

elseif(DEFINED CPACK_TEMPORARY_DIRECTORY)
    # The umask shows in the modes of the directories CPack makes, whatever
    # CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS says (install() sets those of the files), and
    # the archive generators take every time from the disk, ignoring SOURCE_DATE_EPOCH: each
    # staged directory 0755, and every entry stamped with the commit's time.
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
    foreach(entry IN LISTS entries)
        if(IS_DIRECTORY "${entry}")
            file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                              GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    endforeach()
    execute_process(COMMAND touch -h -d "@${CPACK_LOGO2DAT_EPOCH}" -- ${entries}
                    COMMAND_ERROR_IS_FATAL ANY)

else()
    # Each generator makes its own packages (CPack would make every component with each).
    if(CPACK_GENERATOR STREQUAL "ZIP")
        set(CPACK_COMPONENTS_ALL ${CPACK_LOGO2DAT_ZIP})
    elseif(CPACK_GENERATOR STREQUAL "TGZ")
        set(CPACK_COMPONENTS_ALL ${CPACK_LOGO2DAT_TGZ})
    elseif(CPACK_GENERATOR STREQUAL "DEB")
        set(CPACK_COMPONENTS_ALL ${CPACK_LOGO2DAT_DEB})
    endif()
    # The zip's DOS times are local times; the DEB generator (and the gzip header, which then
    # holds no time) honour SOURCE_DATE_EPOCH, which a plain cpack run may not have.
    set(ENV{TZ} UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_LOGO2DAT_EPOCH}")
    # The archive generators write the packer's uid and gid into the tarball and the zip (the
    # DEB generator writes root's): the packer must be root, or look like it under fakeroot.
    if(CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
        execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE
                        COMMAND_ERROR_IS_FATAL ANY)
        if(NOT uid STREQUAL "0")
            message(FATAL_ERROR "uid ${uid} would be the owner of every file in the packages: "
                                "pack as root, or under fakeroot (fakeroot cpack --preset release)")
        endif()
    endif()
    # The DEB generator ignores dpkg-shlibdeps' warnings, each of which means that Depends may
    # lack something: it runs dpkg-shlibdeps through a wrapper that fails on any.
    set(SHLIBDEPS_EXECUTABLE "${CPACK_LOGO2DAT_SHLIBDEPS}" CACHE FILEPATH "")
endif()

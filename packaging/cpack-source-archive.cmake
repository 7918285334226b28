# Run by CPack after the TGZ generator has staged its files (CPACK_PRE_BUILD_SCRIPTS): the
# source archive, logo2dat-VERSION.tar.gz, of the files git tracks in the configured commit,
# under logo2dat-VERSION/, straight into the output directory.

if(NOT CPACK_GENERATOR STREQUAL "TGZ" OR NOT CPACK_LOGO2DAT_SOURCE_ARCHIVE)
    return()
endif()
# git archive stamps every entry with the commit's time, and root as its owner. The packer's git
# configuration must not show: tar.umask (002 by default) would make the files 0664, and
# core.autocrlf or an attributes file could change line ends. gzip -n writes no name or time.
set(archive "${CPACK_OUTPUT_FILE_PREFIX}/${CPACK_LOGO2DAT_SOURCE_ARCHIVE}")
file(MAKE_DIRECTORY "${CPACK_OUTPUT_FILE_PREFIX}")
execute_process(
    COMMAND "${CPACK_LOGO2DAT_GIT}" -C "${CPACK_LOGO2DAT_SOURCE_DIR}" -c tar.umask=022
            -c core.autocrlf=false -c core.eol=lf -c core.attributesFile=/dev/null
            archive --format=tar "--prefix=logo2dat-${CPACK_LOGO2DAT_VERSION}/"
            "${CPACK_LOGO2DAT_COMMIT}"
    COMMAND "${CPACK_LOGO2DAT_GZIP}" -9n
    OUTPUT_FILE "${archive}.part"
    RESULTS_VARIABLE statuses)
if(NOT statuses MATCHES "^0;0$")
    file(REMOVE "${archive}.part")
    message(FATAL_ERROR "the source archive: git archive and gzip ended with ${statuses} "
                        "(it needs the git repository of ${CPACK_LOGO2DAT_SOURCE_DIR})")
endif()
file(RENAME "${archive}.part" "${archive}")
# Changes not committed are in the packages' programs but not in the source archive.
execute_process(COMMAND "${CPACK_LOGO2DAT_GIT}" -C "${CPACK_LOGO2DAT_SOURCE_DIR}" status
                        --porcelain --untracked-files=no
                OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
if(changes)
    message(WARNING "the source archive holds the commit, without the changes not committed "
                    "in ${CPACK_LOGO2DAT_SOURCE_DIR}:\n${changes}")
endif()

# Run by CPack after each generator has made its packages (CPACK_POST_BUILD_SCRIPTS), before
# the checksums: TOOLCHAIN, beside SHA256SUMS, the Debian packages and versions that the bytes
# of the packages depend on (record-toolchain.sh), so that anyone who rebuilds the release
# from its source archive (verify-release.sh) can tell a difference of the toolchain from
# one of the source.

file(MAKE_DIRECTORY "${CPACK_OUTPUT_FILE_PREFIX}")
execute_process(
    COMMAND "${CPACK_LOGO2DAT_BASH}" "${CPACK_LOGO2DAT_SOURCE_DIR}/packaging/record-toolchain.sh"
            ${CPACK_LOGO2DAT_BUILDS} -- ${CPACK_LOGO2DAT_TOOLCHAIN_PACKAGES}
    OUTPUT_FILE "${CPACK_OUTPUT_FILE_PREFIX}/TOOLCHAIN.part" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${CPACK_OUTPUT_FILE_PREFIX}/TOOLCHAIN.part")
    message(FATAL_ERROR "record-toolchain.sh failed (exit status ${status}): the record of the "
                        "toolchain, TOOLCHAIN, needs dpkg and the Debian packages it names")
endif()
file(RENAME "${CPACK_OUTPUT_FILE_PREFIX}/TOOLCHAIN.part" "${CPACK_OUTPUT_FILE_PREFIX}/TOOLCHAIN")

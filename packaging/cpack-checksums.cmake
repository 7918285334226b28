# Run by CPack after each generator has made its packages, before it copies them out
# (CPACK_POST_BUILD_SCRIPTS). CPack writes no checksums: SHA256SUMS lists every release file
# that is there, those just made and those in the output directory. Where the packer gives an
# OpenPGP key (CPACK_LOGO2DAT_SIGNING_KEY, from the cache variable LOGO2DAT_SIGNING_KEY),
# SHA256SUMS.asc is its detached signature by gpg; without one, the release is unsigned.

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
set(checksums "${CPACK_OUTPUT_FILE_PREFIX}/SHA256SUMS")
file(WRITE "${checksums}" "${sums}")
# An earlier signature is of other checksums.
file(REMOVE "${checksums}.asc")
if(CPACK_LOGO2DAT_SIGNING_KEY)
    if(NOT CPACK_LOGO2DAT_GPG)
        message(FATAL_ERROR "gpg not found: signing SHA256SUMS with the key "
                            "${CPACK_LOGO2DAT_SIGNING_KEY} needs it (Debian: gpg)")
    endif()
    execute_process(COMMAND "${CPACK_LOGO2DAT_GPG}" --batch --yes
                            --local-user "${CPACK_LOGO2DAT_SIGNING_KEY}" --armor --detach-sign
                            --output "${checksums}.asc" "${checksums}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        file(REMOVE "${checksums}.asc")
        message(FATAL_ERROR "gpg could not sign ${checksums} with the key "
                            "${CPACK_LOGO2DAT_SIGNING_KEY} (exit status ${status}): is it a "
                            "secret key of gpg --list-secret-keys?")
    endif()
endif()

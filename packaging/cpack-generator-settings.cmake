# Read by CPack before each of its generators starts (CPACK_PROJECT_CONFIG_FILE): what the
# generator packs and with what, and the cases that would make packages other than the release.

# Each generator makes its own packages. CPack would make every component with each: a zip of
# each tarball's files too, which package_checksums would find beside the packages.
if(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_COMPONENTS_ALL ${CPACK_LOGO2DAT_ZIP})
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_COMPONENTS_ALL ${CPACK_LOGO2DAT_TGZ})
elseif(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL ${CPACK_LOGO2DAT_DEB})
endif()

# The release notes the packages carry (the .deb's changelog) end with the notes of the version
# of project(), which a snapshot follows: a version packed after CHANGELOG.md has moved on, or
# before its entry is written, would ship another version's notes as its newest
# (packing_refuses_a_changelog_*).
file(STRINGS "${CPACK_LOGO2DAT_CHANGELOG}" releases REGEX "^## \\[[^]]+\\] - ")
list(GET releases 0 newest)
string(REPLACE "." "\\." release "${CPACK_LOGO2DAT_RELEASE}")
if(NOT newest MATCHES "^## \\[${release}\\] - [0-9]+-[0-9]+-[0-9]+$")
    message(FATAL_ERROR "the newest release in ${CPACK_LOGO2DAT_CHANGELOG} is '${newest}', "
                        "not version ${CPACK_LOGO2DAT_RELEASE}, which is being packed: "
                        "write its entry, or set the version in project()")
endif()

# Every version and date in the packages is the configured commit's, which CPackConfig.cmake
# holds: a new commit configures the build again only at packing's own build step, after this
# file is read, so that a cpack alone after a commit would pack the previous commit's version
# and dates with the new one's programs (packing_a_new_commit_before_building_it_is_refused).
if(CPACK_LOGO2DAT_IN_A_CLONE)
    execute_process(COMMAND "${CPACK_LOGO2DAT_GIT}" -C "${CPACK_LOGO2DAT_SOURCE_DIR}"
                            rev-parse HEAD
                    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    if(NOT head STREQUAL CPACK_LOGO2DAT_COMMIT)
        message(FATAL_ERROR "${CPACK_LOGO2DAT_SOURCE_DIR} is at commit ${head}, but "
                            "${CPACK_LOGO2DAT_BINARY_DIR} was configured at commit "
                            "${CPACK_LOGO2DAT_COMMIT}: build it first, which configures it for "
                            "the new commit, then pack: cmake --build --preset release && "
                            "cpack --preset release (or all of it, tests too: "
                            "cmake --workflow --preset release)")
    endif()
endif()

# The zip's DOS times are local times: packed in another time zone (the reproducibility
# check's), its times would differ.
set(ENV{TZ} UTC)
# The DEB generator, dpkg-deb and the gzip header (which then holds no time) take their times
# from SOURCE_DATE_EPOCH, which a plain cpack run, without the configure step's, does not have
# (package_modes_owners_times, after the release workflow's package step).
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_LOGO2DAT_EPOCH}")
# The DEB generator ignores dpkg-shlibdeps' warnings, each of which means that Depends may lack
# something: it runs dpkg-shlibdeps through a wrapper that fails on any.
set(SHLIBDEPS_EXECUTABLE "${CPACK_LOGO2DAT_SHLIBDEPS}" CACHE FILEPATH "")

# The version this source is and the time every date of the build is taken from, both from the
# commit it is: LOGO2DAT_VERSION, LOGO2DAT_COMMIT (its hash, empty where it is not known),
# LOGO2DAT_EPOCH and LOGO2DAT_DATE (YYYY-MM-DD, UTC), and LOGO2DAT_IN_A_CLONE, whether the
# source is a git work tree. Included by the top-level CMakeLists.txt.
#
# The version is that of project() where the commit is its release: CHANGELOG.md's newest
# heading is "## [VERSION] - DATE" and the commit was made on DATE or before. Any other commit
# is a snapshot, whose version says which commit it is and sorts as Debian sorts versions:
# after the release it follows (1.1.0+git20261221.47d96e9: made on a later day, or with an
# "## [Unreleased]" heading), or before the one project() already names but CHANGELOG.md has
# not released yet (1.2.0~git20261221.47d96e9). No tag is needed, in a clone or in the source
# archive, whose cmake/source-commit.txt git archive fills in with the commit.
#
# The time is SOURCE_DATE_EPOCH where it is set, else the commit's, else now: two builds of
# one commit write the same dates.

set(LOGO2DAT_COMMIT "")
set(LOGO2DAT_IN_A_CLONE FALSE)
set(commit_time "")
set(commit_day "")
file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/source-commit.txt" archived REGEX "^[0-9a-f]+ ")
if(archived MATCHES "^([0-9a-f]+) ([0-9]+) ([0-9-]+)$")
    set(LOGO2DAT_COMMIT "${CMAKE_MATCH_1}")
    set(commit_time "${CMAKE_MATCH_2}")
    set(commit_day "${CMAKE_MATCH_3}")
else()
    # A clone: asked of git, unless the source is not the top of its work tree (an unpacked
    # copy inside another repository would give that repository's commit).
    execute_process(COMMAND git rev-parse --show-toplevel --absolute-git-dir
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE git_dirs OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
    string(REPLACE "\n" ";" git_dirs "${git_dirs}")
    list(LENGTH git_dirs git_dir_count)
    if(git_status EQUAL 0 AND git_dir_count EQUAL 2)
        list(GET git_dirs 0 top)
        list(GET git_dirs 1 git_dir)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
    endif()
    if(git_status EQUAL 0 AND git_dir_count EQUAL 2 AND top STREQUAL source)
        execute_process(COMMAND git log -1 "--format=%H %ct %cs"
                        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE git_status ERROR_QUIET)
        if(git_status EQUAL 0 AND commit MATCHES "^([0-9a-f]+) ([0-9]+) ([0-9-]+)$")
            set(LOGO2DAT_IN_A_CLONE TRUE)
            set(LOGO2DAT_COMMIT "${CMAKE_MATCH_1}")
            set(commit_time "${CMAKE_MATCH_2}")
            set(commit_day "${CMAKE_MATCH_3}")
        endif()
        # A new commit configures again: the version and the dates are the new commit's.
        foreach(log IN ITEMS "${git_dir}/logs/HEAD" "${git_dir}/HEAD")
            if(EXISTS "${log}")
                set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
                             CMAKE_CONFIGURE_DEPENDS "${log}")
                break()
            endif()
        endforeach()
    endif()
endif()

set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             CHANGELOG.md)
set(LOGO2DAT_VERSION "${PROJECT_VERSION}")
if(LOGO2DAT_COMMIT)
    file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" headings REGEX "^## \\[")
    list(FIND headings "## [Unreleased]" unreleased)
    list(FILTER headings INCLUDE REGEX "^## \\[[^]]+\\] - [0-9]+-[0-9]+-[0-9]+$")
    set(released "")
    set(release_day "")
    if(headings)
        list(GET headings 0 newest)
        string(REGEX REPLACE "^## \\[([^]]+)\\] - (.*)$" "\\1;\\2" newest "${newest}")
        list(GET newest 0 released)
        list(GET newest 1 release_day)
    endif()
    string(REPLACE "-" "" snapshot_day "${commit_day}")
    string(SUBSTRING "${LOGO2DAT_COMMIT}" 0 7 short_commit)
    set(snapshot "git${snapshot_day}.${short_commit}")
    if(NOT released STREQUAL PROJECT_VERSION)
        set(LOGO2DAT_VERSION "${PROJECT_VERSION}~${snapshot}")
    elseif(unreleased EQUAL 0 OR commit_day STRGREATER release_day)
        set(LOGO2DAT_VERSION "${PROJECT_VERSION}+${snapshot}")
    endif()
endif()

# The commit's time and the caller's SOURCE_DATE_EPOCH, which a release build holds to it
# (packaging/builder-environment.cmake).
set(LOGO2DAT_COMMIT_TIME "${commit_time}")
set(LOGO2DAT_CALLERS_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND commit_time)
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()
string(TIMESTAMP LOGO2DAT_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP LOGO2DAT_EPOCH "%s" UTC)

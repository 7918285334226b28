# What of the builder's environment a release build refuses: the variables that would change the
# bytes of what it ships without a trace in them, so that a rebuild from the source archive in a
# clean environment (packaging/verify-release.sh) would differ for no reason it could name.
#
#   CFLAGS, CXXFLAGS, CPPFLAGS, LDFLAGS  set, and not empty: CMake takes CXXFLAGS and LDFLAGS into
#                     the first configure's flags, and a nested build's at every configure
#   MAKEFLAGS         with anything but make's own options of parallel or quiet running (-j, -l,
#                     the jobserver's, -k, -s, -w, --output-sync): a variable's value given
#                     there, or -e, which lets the environment's win, overrides the flags of
#                     CMake's makefiles
#   SOURCE_DATE_EPOCH set to another time than the commit's (EPOCH), which dates the release
#
# Included by packaging/packages.cmake in the release build and each cross build of a target,
# with LOGO2DAT_COMMIT_TIME (empty where no commit is known: then SOURCE_DATE_EPOCH is the only
# date there is), and the caller's SOURCE_DATE_EPOCH in LOGO2DAT_CALLERS_EPOCH; and run by
# packaging/pack.sh, as the build's last step, for what make runs it with:
#
#   cmake -DEPOCH=<commit time> -DCALLERS_EPOCH=<SOURCE_DATE_EPOCH as given> -P builder-environment.cmake

cmake_minimum_required(VERSION 3.25)

if(CMAKE_SCRIPT_MODE_FILE)
    set(LOGO2DAT_COMMIT_TIME "${EPOCH}")
    set(LOGO2DAT_CALLERS_EPOCH "${CALLERS_EPOCH}")
endif()

set(refused "")
foreach(variable IN ITEMS CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
    if(NOT "$ENV{${variable}}" STREQUAL "")
        list(APPEND refused "${variable}=$ENV{${variable}}")
    endif()
endforeach()

# GNU make writes the letters of its one-letter options first, without a dash, then the others,
# then " -- " and the variables given on its command line.
separate_arguments(make_words UNIX_COMMAND "$ENV{MAKEFLAGS}")
set(make_overrides "")
set(first TRUE)
foreach(word IN LISTS make_words)
    if(first AND word MATCHES "^[kswB]+$")
    elseif(word MATCHES "^-[kswB]+$" OR word MATCHES "^-j[0-9]*$" OR word MATCHES "^-l[0-9.]*$"
           OR word MATCHES "^--jobserver-(auth|fds)=" OR word MATCHES "^-O(target|line|recurse|none)?$"
           OR word MATCHES "^--output-sync(=[a-z]+)?$" OR word MATCHES "^--(no-)?print-directory$"
           OR word MATCHES "^--(keep-going|silent|quiet)$")
    else()
        list(APPEND make_overrides "${word}")
    endif()
    set(first FALSE)
endforeach()
if(make_overrides)
    list(JOIN make_overrides " " make_overrides)
    list(APPEND refused "MAKEFLAGS='$ENV{MAKEFLAGS}' (${make_overrides})")
endif()

if(NOT "${LOGO2DAT_CALLERS_EPOCH}" STREQUAL "" AND NOT "${LOGO2DAT_COMMIT_TIME}" STREQUAL ""
   AND NOT LOGO2DAT_CALLERS_EPOCH STREQUAL LOGO2DAT_COMMIT_TIME)
    string(CONCAT epoch "SOURCE_DATE_EPOCH=${LOGO2DAT_CALLERS_EPOCH} (the commit's time, which "
                        "dates the release, is ${LOGO2DAT_COMMIT_TIME})")
    list(APPEND refused "${epoch}")
endif()

if(refused)
    list(JOIN refused "\n  " refused)
    message(FATAL_ERROR "A release build takes no flags, make options or dates from its "
                        "environment, which a rebuild from the source archive would not have: "
                        "its preset sets them all. Unset these, and run it again:\n  ${refused}")
endif()

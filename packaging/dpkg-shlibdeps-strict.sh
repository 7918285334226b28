#!/bin/sh
# dpkg-shlibdeps (DPKG_SHLIBDEPS, where packing found it), failing on any warning it gives: a
# warning means that Depends may lack something, and dpkg-shlibdeps ends with status 0 all the
# same. Under the C locale, which is always there: under one that is not installed, perl's
# warning that it cannot set it would be taken for one of dpkg-shlibdeps'.
LC_ALL=C
export LC_ALL
{
    errors=$("${DPKG_SHLIBDEPS:-dpkg-shlibdeps}" "$@" 2>&1 >&3)
    status=$?
} 3>&1
if [ -n "$errors" ]; then
    printf '%s\n' "$errors" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"

#!/bin/sh
# Runs the cases of a GoogleTest program that FILTER names as nobody. Root may write into a
# directory it may not write to, so as root those cases would test nothing; as nobody they
# must pass. The build tree may be out of nobody's reach (in a home of mode 700, or built under
# umask 077), so the test program and logo2dat run from copies in a directory of nobody's own.
# Usage: run_as_nobody.sh SETPRIV TESTS LOGO2DAT FILTER
set -u
setpriv=$1 tests=$2 logo2dat=$3 filter=$4
if [ "$(id -u)" -ne 0 ]; then
    echo "not root, as the tests were set up: run them again as root, or configure them again"
    exit 1
fi
as_nobody() {
    "$setpriv" --reuid=nobody --regid=nogroup --clear-groups -- "$@"
}
# /tmp, not TMPDIR, which may be root's own: nobody must be able to enter it.
dir=$(mktemp -d /tmp/logo2dat-as-nobody.XXXXXX) || exit 1
trap 'rm -rf -- "$dir"' EXIT
cp -- "$tests" "$dir/tests" && cp -- "$logo2dat" "$dir/logo2dat" &&
    chmod 755 "$dir" "$dir/tests" "$dir/logo2dat" &&
    chown -R nobody:nogroup "$dir" || exit 1
if ! as_nobody test -x "$dir/tests"; then
    echo "nobody cannot run programs in $dir: is /tmp mounted noexec?"
    exit 1
fi
cd "$dir" && TMPDIR=$dir LOGO2DAT_UNDER_TEST=$dir/logo2dat as_nobody "$dir/tests" \
    --gtest_filter="$filter"

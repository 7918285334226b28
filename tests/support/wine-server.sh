#!/bin/sh
# wine-server.sh start|stop: the one wineserver that a Windows test run shares, in
# $WINEPREFIX (created when missing).
#
# A wine program's first run starts a wineserver and service processes that hold the
# caller's standard streams open for seconds after the program exits, so a test runner
# reading through pipes would wait on every test. Started here once, with the streams
# detached (to a log), they are already there for every test and hold nothing of the runner's.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix to use}"
log="$WINEPREFIX.log"
case "${1:-}" in
start)
    mkdir -p "$WINEPREFIX"
    if ! { wineserver -p && wine wineboot --init; } </dev/null >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    ;;
stop)
    wineserver -k </dev/null >>"$log" 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac

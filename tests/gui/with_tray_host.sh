#!/usr/bin/env bash
# Runs a test program on the X platform under Xvfb with a small notification area (trayer)
# beside it; the tray host and the X server end with it.
set -uo pipefail
exec xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    trayer >/dev/null 2>&1 &
    tray=$!
    QT_QPA_PLATFORM=xcb "$@"
    status=$?
    kill "$tray" 2>/dev/null
    exit $status
' tray-host "$@"

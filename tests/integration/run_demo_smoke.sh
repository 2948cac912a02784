#!/usr/bin/env bash
# `./run --demo` under Xvfb: the window shows the demo client's tasks, exits in order when told to
# terminate, and the demo client is gone afterwards. Every wait is bounded.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hivemeter-smoke.XXXXXX")
run_pid=
finish() {
    # ./run, Xvfb, the program and the demo client run in a process group of their own: a
    # failure ends all of them, not only xvfb-run.
    if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
        kill -TERM -- "-$run_pid" 2>/dev/null
        for _ in $(seq 1 40); do
            kill -0 -- "-$run_pid" 2>/dev/null || break
            sleep 0.5
        done
        kill -KILL -- "-$run_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "FAIL: $*"
    echo "--- ./run's output"; cat "$work/run.log"
    echo "--- last report"; cat "$work/report" 2>/dev/null
    exit 1
}
value() { sed -n "s/^$1=//p" "$work/report" 2>/dev/null; }

HIVEMETER_TEST_REPORT=$work/report setsid xvfb-run -a -s "-screen 0 1280x800x24" "$root/run" --demo \
    >"$work/run.log" 2>&1 &
run_pid=$!

for _ in $(seq 1 240); do
    rows=$(value rows)
    [ "${rows:-0}" -ge 8 ] && break
    kill -0 "$run_pid" 2>/dev/null || fail "./run --demo ended early"
    sleep 0.5
done
[ "$(value rows)" -ge 8 ] 2>/dev/null || fail "the demo tasks did not show within two minutes"
[ "$(value visible)" = 1 ] || fail "the window is not visible"
[ "$(value online)" = 1 ] || fail "the demo computer is not online"
[ "$(value tab)" = Tasks ] || fail "the Tasks tab is not the one shown"
port=$(sed -n 's/^Demo BOINC client on 127.0.0.1 port \([0-9]*\).*/\1/p' "$work/run.log")
[ -n "$port" ] || fail "./run did not say where the demo client listens"

kill -TERM "$(value pid)"
for _ in $(seq 1 120); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.5
done
kill -0 "$run_pid" 2>/dev/null && fail "./run did not end within a minute of the request"
wait "$run_pid"
status=$?
run_pid=
[ "$status" = 0 ] || fail "./run ended with status $status"
grep -q "Stopping the demo BOINC client" "$work/run.log" || fail "the demo client was not stopped"
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    fail "the demo client still answers on port $port"
fi
echo "1 passed, 0 failed"

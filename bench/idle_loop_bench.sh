#!/usr/bin/env bash
# The shipped `zelu sync` (the automatic loop) on an unchanged binding, for a while, as
# a headless user runs it: what it costs per day in CPU, in bytes received and in bytes
# written to stdout (a systemd unit's journal).
#
# cli_pass_bench sets up the tree, the stand-in and the program's home (--hold) and
# makes the first pass; then the loop runs for SECONDS and is stopped by SIGINT. Its
# start (the first cycles, which scan and list in full while the watcher comes up) is
# paid once per start, not every 10 minutes, so the day's figures extrapolate the steady
# state only: from SETTLE seconds in (default 65, two cycles) to the end. CPU is the
# process's own user + system time from /proc. Requests are counted from the program's
# own log; the bytes of each full listing it received are what curl receives for the
# same request with the same Accept-Encoding (compressed) -- a 304 carries no body.
#
#   ../bench/idle_loop_bench.sh [SECONDS] [FILES] [ZELU]    # run in the build folder
#   # defaults: 600 s, 100000 files, this build's zelu; ZELU: another build, for before/after
#   # FULL_SCAN_MINUTES=N: the binding's fullScanMinutes setting (10 when unset); with 1,
#   # every other cycle is a due full scan, which sets that scan's cost apart
set -euo pipefail
secs=${1:-600}
files=${2:-100000}
zelu=${3:-}
here=$(pwd)
[ -x "$here/bench/cli_pass_bench" ] || { echo "run from the build folder (bench/cli_pass_bench missing)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree of its own, so that runs side by side (before and after) do not share one.
coproc HOLD { "$here/bench/cli_pass_bench" --hold --files "$files" --dir "$work/tree" ${zelu:+--zelu "$zelu"} 2>"$work/setup.log"; }
read -r once <&"${HOLD[0]}"
read -r _json <&"${HOLD[0]}"
read -r floor <&"${HOLD[0]}"
loop=${once/\'--once\' /}
curl_cmd=${floor#*; }
state=$(grep -o 'XDG_STATE_HOME=[^ ]*' <<<"$once" | head -1 | cut -d= -f2- | tr -d "'")
log="$state/zelu/zelu.log"
count() { cat "$log".3 "$log".2 "$log".1 "$log" 2>/dev/null | grep -c "$1" || true; }
listed200=$(count 'GET api/desktop/v1/tree 200')
listed304=$(count 'GET api/desktop/v1/tree 304')
request=' zelu\.net: .* ms$'  # a pass's end line also ends in " ms"
requests=$(count "$request")

listing_bytes=$(bash -c "$curl_cmd --compressed -w '%{size_download}'")
if [ -n "${FULL_SCAN_MINUTES:-}" ]; then
  config=$(grep -o 'XDG_CONFIG_HOME=[^ ]*' <<<"$once" | head -1 | cut -d= -f2- | tr -d "'")/ZELU/ZELUDesktop.conf
  sed -i "s/^\[General\]\$/[General]\nfullScanMinutes=$FULL_SCAN_MINUTES/" "$config"
  grep -q "^fullScanMinutes=$FULL_SCAN_MINUTES\$" "$config" || { echo "cannot set fullScanMinutes in $config" >&2; exit 2; }
fi

bash -c "exec $loop" >"$work/stdout" 2>"$work/stderr" &
pid=$!
hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
settle=${SETTLE:-65}
sleep "$settle"
t0=$(ticks); full0=$(count 'GET api/desktop/v1/tree 200'); cond0=$(count 'GET api/desktop/v1/tree 304')
sent0=$(count "$request"); out0=$(wc -c <"$work/stdout")
sleep $(( secs - settle ))
t1=$(ticks); full=$(( $(count 'GET api/desktop/v1/tree 200') - full0 )); cond=$(( $(count 'GET api/desktop/v1/tree 304') - cond0 ))
sent=$(( $(count "$request") - sent0 )); out=$(( $(wc -c <"$work/stdout") - out0 ))
peak=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
startFull=$(( full0 - listed200 )); startOut=$out0
kill -INT "$pid"; wait "$pid" || true
exec {HOLD[1]}>&-
wait "$HOLD_PID" 2>/dev/null || true

window=$(( secs - settle ))
awk -v w="$window" -v f="$files" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v full="$full" -v cond="$cond" -v sent="$sent" \
    -v lb="$listing_bytes" -v out="$out" -v peak="$peak" -v sf="$startFull" -v so="$startOut" -v settle="$settle" 'BEGIN {
  d = 86400 / w; cpu = (t1 - t0) / hz; recv = full * lb
  printf "zelu sync, %d files unchanged; start (first %d s): %.2f s CPU, %d full listings, %d bytes to stdout\n", f, settle, t0 / hz, sf, so
  printf "steady state, %d s:\n", w
  printf "  requests: %d (listings in full: %d, not modified: %d)\n", sent, full, cond
  printf "  received: %.1f MB (one full listing: %.2f MB compressed) -> %.1f MB a day (aim: at most 50)\n", recv / 1e6, lb / 1e6, recv * d / 1e6
  printf "  CPU: %.2f s -> %.1f s a day (aim: at most 60)\n", cpu, cpu * d
  printf "  stdout: %d bytes -> %.2f MB a day; peak resident %d KiB\n", out, out * d / 1e6, peak
}'
echo "  command: $loop"

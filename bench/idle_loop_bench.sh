#!/usr/bin/env bash
# The shipped `zelu sync` (the automatic loop) on an unchanged binding, for a while, as
# a headless user runs it: what it costs per day in CPU, in bytes received and in bytes
# written to stdout (a systemd unit's journal).
#
# cli_pass_bench sets up the tree, the stand-in and the program's home (--hold) and
# makes the first pass; then the loop runs for SECONDS under /usr/bin/time, stopped by
# SIGINT. Requests are counted from the program's own log; the bytes of each full
# listing it received are what curl receives for the same request with the same
# Accept-Encoding (compressed) -- a 304 carries no body.
#
#   ../bench/idle_loop_bench.sh [SECONDS] [FILES] [ZELU]    # run in the build folder
#   # defaults: 600 s, 100000 files, this build's zelu; ZELU: another build, for before/after
set -euo pipefail
secs=${1:-600}
files=${2:-100000}
zelu=${3:-}
here=$(pwd)
[ -x "$here/bench/cli_pass_bench" ] || { echo "run from the build folder (bench/cli_pass_bench missing)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

coproc HOLD { "$here/bench/cli_pass_bench" --hold --files "$files" ${zelu:+--zelu "$zelu"} 2>"$work/setup.log"; }
read -r once <&"${HOLD[0]}"
read -r _json <&"${HOLD[0]}"
read -r floor <&"${HOLD[0]}"
loop=${once/ sync --once / sync }
curl_cmd=${floor#*; }
state=$(grep -o 'XDG_STATE_HOME=[^ ]*' <<<"$once" | head -1 | cut -d= -f2- | tr -d "'")
log="$state/zelu/zelu.log"
count() { cat "$log".3 "$log".2 "$log".1 "$log" 2>/dev/null | grep -c "$1" || true; }
listed200=$(count 'GET api/desktop/v1/tree 200')
listed304=$(count 'GET api/desktop/v1/tree 304')
requests=$(count ' ms$')

listing_bytes=$(bash -c "${curl_cmd/ -o \/dev\/null / --compressed -o /dev/null -w %{size_download} }")

/usr/bin/time -f "%U %S %M" -o "$work/time" timeout -s INT "$secs" bash -c "$loop" >"$work/stdout" 2>"$work/stderr" || true
exec {HOLD[1]}>&-
wait "$HOLD_PID" 2>/dev/null || true

read -r user sys peak <"$work/time"
full=$(( $(count 'GET api/desktop/v1/tree 200') - listed200 ))
cond=$(( $(count 'GET api/desktop/v1/tree 304') - listed304 ))
sent=$(( $(count ' ms$') - requests ))
out=$(wc -c <"$work/stdout")
day=$(awk -v s="$secs" 'BEGIN { print 86400 / s }')
awk -v s="$secs" -v f="$files" -v u="$user" -v y="$sys" -v full="$full" -v cond="$cond" -v sent="$sent" \
    -v lb="$listing_bytes" -v out="$out" -v d="$day" -v peak="$peak" 'BEGIN {
  cpu = u + y; recv = full * lb
  printf "zelu sync, %d files unchanged, %d s:\n", f, s
  printf "  requests: %d (listings in full: %d, not modified: %d)\n", sent, full, cond
  printf "  received: %.1f MB (one full listing: %.2f MB compressed) -> %.1f MB a day (aim: at most 50)\n", recv / 1e6, lb / 1e6, recv * d / 1e6
  printf "  CPU: %.2f s -> %.1f s a day (aim: at most 60)\n", cpu, cpu * d
  printf "  stdout: %d bytes -> %.2f MB a day; peak resident %d KiB\n", out, out * d / 1e6, peak
}'
echo "  command: $loop"

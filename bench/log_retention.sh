#!/usr/bin/env bash
# How many passes of a large binding the log keeps: the shipped `zelu` syncs one
# binding of FILES files (default 5,000 in 50 folders) against the stand-in PASSES
# times (default 20), every pass moving every file: odd passes upload a local change
# of each file, even passes download a change of each made at the service. Then it
# counts the passes whose start and end are still in zelu.log and its rotated files,
# and prints the bytes each pass left in the log. With ZELU_VERBOSE=1 every run of zelu
# takes --verbose, which keeps the per-file debug lines: the log then holds only the
# last few passes, as it did when those lines were always written.
#
#   bench/log_retention.sh [BUILD_DIR] [FILES] [PASSES]   # BUILD_DIR default ./build
#
# Needs curl; the stand-in and zelu come from BUILD_DIR. Runs in a fresh temporary
# folder, removed at the end (ZELU_KEEP=1 keeps it).
set -euo pipefail

build=$(realpath "${1:-build}")
files=${2:-5000}
passes=${3:-20}
zelu="$build/src/cli/zelu"
server="$build/tools/testserver/zelu-testserver"
for program in "$zelu" "$server"; do
    [[ -x $program ]] || { echo "missing $program (build first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/zelu-log-retention.XXXXXX)
serverPid=
finish() {
    [[ -n $serverPid ]] && kill "$serverPid" 2>/dev/null && wait "$serverPid" 2>/dev/null
    if [[ ${ZELU_KEEP:-0} == 1 ]]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap finish EXIT

# The stand-in on free ports; its lines name the addresses, the CA and the admin token.
mkfifo "$work/server-out"
"$server" --data "$work/service" >"$work/server-out" 2>"$work/server-err" &
serverPid=$!
declare -A info
while IFS= read -r line; do
    [[ $line == ready ]] && break
    [[ $line == *=* ]] && info[${line%%=*}]=${line#*=}
done <"$work/server-out"
cat "$work/server-out" >/dev/null &
ca=${info[ca]} url=${info[url]} admin=${info[admin]}
adminToken=$(<"${info[admin_token_file]}")
adminCall() {  # METHOD PATH [JSON body from stdin]
    curl -sSf --cacert "$ca" -H "Authorization: Bearer $adminToken" -H 'Content-Type: application/json' \
        -X "$1" --data-binary @- "$admin$2"
}
field() { python3 -c 'import json,sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1"; }
user=$(echo '{"name":"retention","quota":10737418240,"password":"retention-pass"}' | adminCall POST users | field user_id)
token=$(echo "{\"user_id\":\"$user\",\"device_name\":\"retention\"}" | adminCall POST devices | field token)

# A home of its own: XDG folders, the token in a file, the stand-in in the settings.
home=$work/home
mkdir -p "$home"/{config/ZELU,data,state,cache}
install -d -m 0700 "$home/secret"
(umask 077 && printf '%s\n' "$token" >"$home/secret/device-token")
printf '[General]\nserverURL=%s\ncaBundlePath=%s\n' "$url" "$ca" >"$home/config/ZELU/ZELUDesktop.conf"
verbose=()
[[ ${ZELU_VERBOSE:-0} == 1 ]] && verbose=(--verbose)
run() {
    env -i HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache" PATH=/usr/bin:/bin LANG=C.UTF-8 \
        "$zelu" "$@" "${verbose[@]}" --token-file "$home/secret/device-token" 2>"$work/stderr"
}

root=$work/bound
folders=50
for ((d = 0; d < folders; d++)); do mkdir -p "$root/folder-$d"; done
path() { echo "folder-$(($1 % folders))/file-$1.txt"; }
for ((i = 0; i < files; i++)); do echo "file $i" >"$root/$(path "$i")"; done
run folders add "$root" --remote-path Retention >/dev/null

log=$home/state/zelu/zelu.log
# The log and its rotated files, oldest line first.
wholeLog() { for file in "$log".3 "$log".2 "$log".1 "$log"; do [[ -f $file ]] && cat "$file"; done; true; }
logBytes() { wholeLog | wc -c; }
# The bytes the last run of zelu wrote: its lines carry its process id.
lastRunBytes() {
    local pid
    pid=$(wholeLog | grep ' started$' | tail -n 1 | sed 's/.* zelu\[\([0-9]*\)\] .*/\1/')
    wholeLog | { grep -F " zelu[$pid] " || true; } | wc -c
}
for ((pass = 1; pass <= passes; pass++)); do
    if ((pass % 2 == 1)); then
        for ((i = 0; i < files; i++)); do echo "pass $pass" >>"$root/$(path "$i")"; done
    else
        python3 - "$files" "$folders" "$pass" >"$work/import.json" <<'EOF'
import json, sys
files, folders, n = map(int, sys.argv[1:])
print(json.dumps([{"path": f"Retention/folder-{i % folders}/file-{i}.txt", "type": "file",
                   "content": f"file {i}\nchanged at the service in pass {n}\n"} for i in range(files)]))
EOF
        adminCall POST "users/$user/import" <"$work/import.json" >/dev/null
    fi
    start=$SECONDS
    run sync --once >"$work/pass-$pass.out" || {
        echo "pass $pass failed (exit $?):" >&2
        cat "$work/pass-$pass.out" >&2
        grep -v ' debug ' "$work/stderr" | tail -n 20 >&2
        exit 1
    }
    echo "pass $pass: $(grep -m 1 -v "^ " "$work/pass-$pass.out") ($((SECONDS - start)) s, $(lastRunBytes) log bytes, log now $(logBytes) bytes)"
done

started=$(wholeLog | grep -c ' pass start ' || true)
ended=$(wholeLog | grep -c ' pass end ' || true)
echo "log files: $(ls "$home/state/zelu" | tr '\n' ' ')"
echo "passes run: $passes; pass starts kept: $started; pass ends kept: $ended"

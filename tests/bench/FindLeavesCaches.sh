#!/bin/sh
# bench/find run as it is, without options, as root: it must leave the
# kernel's caches (/proc/sys/vm/drop_caches) alone and still print its figures.
set -eu
find_bench=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A small recording longer than the half hour the benchmark plays from.
ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=gray:s=64x48:r=1:d=1860 -c:v mpeg4 -g 60 "$work/clip.avi"
# Only calls on that file are traced, and each is made to fail, so that even
# a benchmark that tries leaves the machine's caches as they are.
caches=/proc/sys/vm/drop_caches
# LeakSanitizer cannot run under a tracer; a sanitizer build's leak check is
# the other tests' job.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
strace -f -qq -P "$caches" -e trace=open,openat,openat2,creat,truncate -e inject=open,openat,openat2,creat,truncate:error=EACCES \
    -o "$work/calls" "$find_bench" --names 300 --rounds 1 --clip "$work/clip.avi" >"$work/out" 2>&1 || {
    cat "$work/out"
    exit 1
}
if grep "$caches" "$work/calls"; then
    echo "bench/find touched the kernel's caches without --drop-caches"
    exit 1
fi
tail -n 1 "$work/out"
tail -n 1 "$work/out" | grep -q '^find_ms=[0-9.]* first_picture_ms=[0-9.]*$'

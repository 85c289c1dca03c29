#!/usr/bin/env bash
# Where a running lumo-sandbox's memory is: resident and anonymous memory (from /proc), the
# allocator's live bytes against what it holds from the system (all arenas), and SQLite's own.
# Attaches gdb for a moment (the process stops for about a second), so take it between loads or
# a few times during one.
#
#   bench/sandbox_heap.sh PID [LABEL]
#
# "live" is what the program still owns; "held" is what the allocator keeps for it. When live
# stays put from one load to the next while held or resident grows, nothing in the program keeps
# the requests: the difference is free memory the allocator has not given back.
set -euo pipefail
pid=${1:?usage: bench/sandbox_heap.sh PID [LABEL]}
label=${2:-}
rss=$(awk '/^VmRSS:/{print $2}' "/proc/$pid/status")
anon=$(awk '/^RssAnon:/{print $2}' "/proc/$pid/status")
threads=$(awk '/^Threads:/{print $2}' "/proc/$pid/status")
# mallinfo2 sums every arena; uordblks + hblkhd is live, arena + hblkhd is held ($m is gdb's).
# shellcheck disable=SC2016
out=$(gdb -p "$pid" -batch -ex 'set pagination off' -ex 'set $m = (struct mallinfo2)mallinfo2()' \
  -ex 'p (long)($m.uordblks + $m.hblkhd)' -ex 'p (long)($m.arena + $m.hblkhd)' \
  -ex 'p (long)sqlite3_memory_used()' 2>/dev/null | grep '^\$')
live=$(sed -n 1p <<<"$out" | awk '{print $3}')
held=$(sed -n 2p <<<"$out" | awk '{print $3}')
sqlite=$(sed -n 3p <<<"$out" | awk '{print $3}')
mib() { awk -v b="$1" 'BEGIN{printf "%.1f", b / 1048576}'; }
printf '%s resident %.1f MiB  anonymous %.1f MiB  threads %s  allocator live %s MiB held %s MiB  sqlite %s MiB\n' \
  "${label:+$label:}" "$(awk -v k="$rss" 'BEGIN{print k/1024}')" "$(awk -v k="$anon" 'BEGIN{print k/1024}')" \
  "$threads" "$(mib "$live")" "$(mib "$held")" "$(mib "$sqlite")"

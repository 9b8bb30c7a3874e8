#!/bin/sh
# Every file job measured by bench_filejobs, one process each:
#   bench_filejobs.sh BUILD_DIR [FRAMES...] (default 1000000 10000000); DIR via BENCH_DIR (default /tmp)
build=${1:?build directory}
shift
counts=${*:-"1000000 10000000"}
dir=${BENCH_DIR:-/tmp}
echo "date $(date -u +%Y-%m-%dT%H:%MZ)  commit $(git -C "$(dirname "$0")" rev-parse --short HEAD)"
echo "cpu $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')  cores $(nproc)  ram $(free -g | awk '/Mem:/{print $2}') GB"
for frames in $counts; do
  for format in brvt csv asc trc blf; do
    for op in import export; do
      "$build/bench/bench_filejobs" "$format" "$frames" "$op" "$dir"
    done
  done
done

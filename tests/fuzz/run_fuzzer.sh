#!/usr/bin/env bash
# Builds the record fuzzer with clang in its own build folder and runs it for a number of seconds
# over the committed corpus (new inputs it finds go to a corpus folder inside the build folder).
# Usage: run_fuzzer.sh SOURCE_DIR BUILD_DIR [SECONDS]
set -euo pipefail
source_dir=$1
build_dir=$2
seconds=${3:-30}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ is not installed: the record fuzzer is skipped (./test installs it)"
    exit 77
fi

mkdir -p "$build_dir"
(
    # Several shells may run the tests at once; one build of this folder at a time.
    flock 9
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$source_dir/tests/fuzz/project" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER=clang++ -DHM_SOURCE_DIR="$source_dir" >/dev/null
    fi
    cmake --build "$build_dir" -j "${HM_JOBS:-2}"
) 9>"$build_dir/.build.lock"

mkdir -p "$build_dir/corpus"
exec "$build_dir/record_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build_dir/" \
    "$build_dir/corpus" "$source_dir/tests/fuzz/corpus"

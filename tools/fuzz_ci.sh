#!/usr/bin/env bash
# Builds the libFuzzer harnesses in fuzz/ and runs each for a while (60 s unless
# FUZZ_SECONDS says otherwise); fails on any crash, sanitizer report, leak or
# timeout. Without clang++-19 and its libFuzzer runtime it says so and skips
# (Debian's older clang cannot compile libstdc++ 12's <expected>).
# Usage, from anywhere: bash tools/fuzz_ci.sh
#        bash tools/fuzz_ci.sh --probe   (exit 0 if it can fuzz here, else 1 and why)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VENMORA_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"

missing=""
if ! command -v clang++-19 >/dev/null 2>&1; then
    missing="clang++-19 not found (Debian: apt-get install clang-19 libclang-rt-19-dev)"
elif [ ! -f "$(clang++-19 -print-file-name=libclang_rt.fuzzer-x86_64.a)" ] &&
    [ ! -f "$(clang++-19 -print-file-name=libclang_rt.fuzzer.a)" ]; then
    missing="the libFuzzer runtime of clang-19 not found (Debian: apt-get install libclang-rt-19-dev)"
fi
if [ "${1:-}" = --probe ]; then
    [ -z "$missing" ] || { echo "$missing"; exit 1; }
    exit 0
fi
if [ -n "$missing" ]; then
    echo "fuzz: SKIPPED, nothing fuzzed: $missing"
    exit 0
fi

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
CC=clang-19 CXX=clang++-19 cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENMORA_FUZZ=ON >/dev/null
cmake --build "$build" --target hcl_fuzz snapshot_fuzz

work="$(mktemp -d "${TMPDIR:-/tmp}/venmora-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
status=0
for name in hcl snapshot; do
    fuzzer="$build/${name}_fuzz"
    seeds="$root/fuzz/seeds-$name"
    corpus="$work/corpus-$name"
    artifacts="$build/artifacts-$name"
    mkdir -p "$corpus" "$artifacts"
    log="$work/$name.log"
    # libFuzzer adds what it finds to the first directory only: a scratch one,
    # so the checked-in seeds stay as they are.
    if "$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        last="$(grep -E '^#[0-9]+' "$log" | tail -n 1)"
        cov="$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1, ft \2/p' <<<"$last")"
        echo "fuzz: ${name}_fuzz ${seconds} s, ${runs:-?} runs, ${cov:-no coverage line}, $(ls "$corpus" | wc -l) new inputs, no crash"
    else
        status=1
        tail -n 60 "$log"
        echo "fuzz: ${name}_fuzz FAILED; the input is kept in $artifacts/"
    fi
done
exit "$status"

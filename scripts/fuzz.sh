#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs each of them:
#   scripts/fuzz.sh [SECONDS] [TARGET...]     SECONDS per target, 30 by default; all targets by default
# Each target first replays its regression inputs (fuzz/regressions/<target>), then fuzzes for
# SECONDS from its seed corpus with its dictionary. The corpus grows in a scratch folder, so the
# tree's seeds stay as they are. A crash, a leak or a failed property ends the script with an
# error and prints the input that caused it (kept under the build folder). Each target's
# executions per second are printed at the end.
#   VELMORA_FUZZ_BUILD   build folder (build-fuzz)
#   VELMORA_FUZZ_KEEP    when set, the grown corpus of each target is kept in the build folder
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
scripts/deps.sh --fuzz
build="${VELMORA_FUZZ_BUILD:-build-fuzz}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target velmora_fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
summary=()

show_input() {  # the input that failed, as text and as bytes
  echo "---- failing input: $1 ($(stat -c %s "$1") bytes)"
  od -A d -t x1z -v "$1" | head -n 64
  echo "----"
}

for name in "${targets[@]}"; do
  binary="$build/bin/fuzz_$name"
  echo "=== $name"
  if [ -d "fuzz/regressions/$name" ] && [ -n "$(ls -A "fuzz/regressions/$name")" ]; then
    for input in "fuzz/regressions/$name"/*; do
      if ! "$binary" "$input" >"$scratch/replay.log" 2>&1; then
        cat "$scratch/replay.log"
        echo "FAILED: $name on its regression input $input"
        show_input "$input"
        exit 1
      fi
    done
  fi
  corpus="$scratch/corpus-$name"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=60
           -artifact_prefix="$artifacts/$name-")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  if ! "$binary" "${options[@]}" "$corpus" "${seeds[@]}" >"$scratch/$name.log" 2>&1; then
    tail -n 60 "$scratch/$name.log"
    echo "FAILED: $name"
    found="$(grep -o "Test unit written to [^ ]*" "$scratch/$name.log" | tail -n 1 | cut -d' ' -f5)"
    [ -n "$found" ] && show_input "$found"
    exit 1
  fi
  rate="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$scratch/$name.log" | grep -o '[0-9]*$')"
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$name.log" | grep -o '[0-9]*$')"
  summary+=("$(printf '%-20s %8s exec/s  %10s runs' "$name" "$rate" "$runs")")
  if [ -n "${VELMORA_FUZZ_KEEP:-}" ]; then
    mkdir -p "$build/fuzz-corpus/$name"
    cp -n "$corpus"/* "$build/fuzz-corpus/$name/" 2>/dev/null || true
  fi
done

echo "=== every target passed"
printf '%s\n' "${summary[@]}"

#!/usr/bin/env bash
# Fuzzing and sanitizer runs for the converter (see fuzz/README.md).
#
#   tools/fuzz.sh [SECONDS]        build the libFuzzer targets into build/fuzz
#                                  (CMake, -DWHATWG_FUZZ=ON) and run each for
#                                  SECONDS (default 60); exits non-zero when any
#                                  target finds something
#   tools/fuzz.sh --build-only     only build the targets
#   tools/fuzz.sh --no-build ...   run the targets as they were last built (for
#                                  campaigns started side by side)
#   tools/fuzz.sh --asan-tests     build cpp_tests with ASan and UBSan in build/asan
#                                  and run CTest there
#
# Options for fuzzing:
#   --workers N        processes per target (default: cores / targets, at least 1)
#   --targets LIST     comma-separated, from decode,encode,operations,stream,prescan (default: all)
#   --encodings LIST   comma-separated labels: the targets pick only among these
#                      encodings (for a campaign on one codec family)
#   --max-len N        longest input (default 4096 bytes)
#
# Environment: CXX (default clang++), NODE (default node).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

out=build/fuzz
seconds=60
workers=
targets=decode,encode,operations,stream,prescan
encodings=
max_len=4096
mode=fuzz
build=yes

while [ $# -gt 0 ]; do
  case "$1" in
    --asan-tests) mode=asan ;;
    --build-only) mode=build ;;
    --no-build) build=no ;;
    --workers) workers=$2; shift ;;
    --targets) targets=$2; shift ;;
    --encodings) encodings=$2; shift ;;
    --max-len) max_len=$2; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *[!0-9]*|'') echo "fuzz.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
    *) seconds=$1 ;;
  esac
  shift
done

cores=$(nproc 2>/dev/null || echo 2)

# ---------------------------------------------------------------------------
if [ "$mode" = asan ]; then
  dir=build/asan
  cmake -S . -B "$dir" -DWHATWG_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo
  if ! cmake --build "$dir" --target cpp_tests --parallel "$cores"; then
    echo "asan-tests: building cpp_tests failed (is GoogleTest installed? apt-get install libgtest-dev)" >&2
    exit 1
  fi
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  ctest --test-dir "$dir" --output-on-failure --parallel "$cores"
  exit $?
fi

# ---------------------------------------------------------------------------
# Build, through CMake: the converter and the fuzzers with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer.
if [ "$build" = yes ]; then
  CXX=${CXX:-clang++}
  NODE=${NODE:-node}
  if ! command -v "$CXX" >/dev/null 2>&1; then
    echo "fuzz.sh: $CXX not found (install clang and libclang-rt-dev, or set CXX)" >&2
    exit 2
  fi
  if [ ! -d node_modules/@kayahr/text-encoding ]; then
    echo "fuzz.sh: node_modules/@kayahr/text-encoding is missing; run npm ci first" >&2
    exit 2
  fi
  # -O2 -g without NDEBUG: assertions stay on while fuzzing. Ninja, where it
  # is installed, builds the converter and the fuzzers' own units side by
  # side (about twice as fast from scratch as make); a build directory keeps
  # the generator it was first configured with.
  generator=()
  if [ ! -f "$out/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  mkdir -p "$out"
  cmake "${generator[@]}" -S . -B "$out" -DWHATWG_FUZZ=ON -DWHATWG_SANITIZE=address,undefined \
    -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
    -DNODE_EXECUTABLE="$(command -v "$NODE")" -DBUILD_TESTING=OFF >"$out/configure.log" 2>&1 || {
    cat "$out/configure.log" >&2
    exit 2
  }
  cmake --build "$out" --target fuzzers --parallel "$cores"
fi
[ "$mode" = build ] && exit 0

# ---------------------------------------------------------------------------
# Run: each target in $workers processes sharing one working corpus
# (libFuzzer reloads it, so the processes see each other's finds), seeded
# from fuzz/corpus/<target>.
IFS=, read -r -a target_list <<<"$targets"
if [ -z "$workers" ]; then
  workers=$((cores / ${#target_list[@]}))
  [ "$workers" -lt 1 ] && workers=1
fi
[ -n "$encodings" ] && export WHATWG_FUZZ_ENCODINGS=$encodings
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Logs and findings of a run restricted to some encodings go under their own
# name, so that campaigns on different families can run side by side.
suffix=
if [ -n "$encodings" ]; then
  suffix=-$(echo "$encodings" | tr ',' '+')
  [ ${#suffix} -gt 40 ] && suffix="-${encodings%%,*}+$(echo "$encodings" | cksum | cut -c1-8)"
fi

declare -A pids
for t in "${target_list[@]}"; do
  bin=$out/${t}_fuzzer
  if [ ! -x "$bin" ]; then echo "fuzz.sh: no target '$t'" >&2; exit 2; fi
  name=$t$suffix
  mkdir -p "$out/corpus/$t" "$out/findings/$name" "$out/logs"
  rm -f "$out/logs/$name".*.log
  touch "$out/logs/$name.start"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  for w in $(seq 1 "$workers"); do
    "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=2560 \
      -max_len="$max_len" -artifact_prefix="$out/findings/$name/" "${dict[@]}" \
      "$out/corpus/$t" "fuzz/corpus/$t" >"$out/logs/$name.$w.log" 2>&1 &
    pids[$t.$w]=$!
  done
done

status=0
declare -A failed
for key in "${!pids[@]}"; do
  if ! wait "${pids[$key]}"; then failed[${key%.*}]=1; fi
done

# One line per target: executions over all its workers, and the result.
for t in "${target_list[@]}"; do
  name=$t$suffix
  execs=0
  for log in "$out/logs/$name".*.log; do
    n=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
    [ -z "$n" ] && n=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
    execs=$((execs + ${n:-0}))
  done
  # Crashes (failed properties included), leaks, timeouts and running out of
  # memory are finds; a slow unit (an input that took over 10 s, which on a
  # loaded machine can be a stall of the whole system) is only reported.
  new_files=$(find "$out/findings/$name" -type f -newer "$out/logs/$name.start" 2>/dev/null | sort)
  finds=$(echo "$new_files" | grep -E '/(crash|leak|timeout|oom)-' || true)
  slow=$(echo "$new_files" | grep -c '/slow-unit-' || true)
  note=
  [ "$slow" -gt 0 ] && note=" ($slow slow units, see $out/findings/$name)"
  if [ -n "${failed[$t]:-}" ] || [ -n "$finds" ]; then
    status=1
    reason=$(grep -h -m1 -A1 -E '^==== property failed|ERROR: (Address|Leak)Sanitizer|runtime error:|ERROR: libFuzzer' \
      "$out/logs/$name".*.log | head -2 | tr -s ' \n' ' ' || true)
    echo "fuzz $name: $execs executions in ${seconds}s x $workers workers: FOUND ${reason:-a failure} $(echo $finds)"
  else
    echo "fuzz $name: $execs executions in ${seconds}s x $workers workers: ok$note"
  fi
done
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: logs in $out/logs; reproduce with $out/<target>_fuzzer <file>" >&2
fi
exit $status

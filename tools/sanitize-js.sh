#!/usr/bin/env bash
# The JavaScript tests against an AddressSanitizer + UndefinedBehaviorSanitizer
# build of the addon (and of its inject build and the stream module).
#
#   tools/sanitize-js.sh [node --test arguments...]
#
# Without arguments it runs every file of test/js/ except package.test.js,
# which packs, installs and compiles the package with npm, CMake and the
# system compiler: the preloaded runtime (inherited by every program the
# tests start) makes the compiler fail, and that file checks packaging, not
# the addon.
#
# Configures build/asan-addon with -DWHATWG_SANITIZE=address,undefined (GCC),
# builds whatwg_transcode and whatwg_transcode_inject there, and runs the tests
# with the GCC AddressSanitizer runtime preloaded into every node process (the
# runtime itself is not instrumented, so it must come first). LeakSanitizer
# reports the addon's leaks; the runtime's own are suppressed by
# test/sanitize/lsan.supp, whose patterns all name the runtime's internals.
# Any report fails the test file in which it happens.
#
# Environment: CXX (default g++), BUILD_DIR (default build/asan-addon).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cxx=${CXX:-g++}
build=${BUILD_DIR:-build/asan-addon}
jobs=$(nproc 2>/dev/null || echo 4)

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S . -B "$build" "${generator[@]}" \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWHATWG_SANITIZE=address,undefined \
  -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target whatwg_transcode whatwg_transcode_inject whatwg_transcode_stream whatwg_transcode_stream_inject --parallel "$jobs"

libasan=$("$cxx" -print-file-name=libasan.so)
if [ ! -e "$libasan" ]; then
  echo "sanitize-js: $cxx has no libasan.so ($libasan)" >&2
  exit 2
fi

export LD_PRELOAD="$libasan${LD_PRELOAD:+:$LD_PRELOAD}"
# allow_user_segv_handler: the runtime installs its own SIGSEGV handler (for
# WebAssembly bounds checks). The inject build's tests check exact standard
# error, so only reports are written there.
export ASAN_OPTIONS="detect_leaks=1:allow_user_segv_handler=1:abort_on_error=0:exitcode=66:detect_odr_violation=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/test/sanitize/lsan.supp:print_suppressions=0:exitcode=67${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=68${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export WHATWG_TRANSCODE_ADDON="$root/$build/Release/whatwg_transcode.node"
export WHATWG_TRANSCODE_INJECT_ADDON="$root/$build/Release/whatwg_transcode_inject.node"
export WHATWG_TRANSCODE_STREAM_INJECT_ADDON="$root/$build/Release/whatwg_transcode_stream_inject.node"
export WHATWG_TRANSCODE_STREAM_ADDON="$root/$build/Release/whatwg_transcode_stream.node"

if [ $# -eq 0 ]; then
  for f in test/js/*.test.js; do
    [ "$(basename "$f")" = package.test.js ] || set -- "$@" "$f"
  done
fi
exec node --test "$@"

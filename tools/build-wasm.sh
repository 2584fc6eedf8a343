#!/bin/sh
# Builds the WebAssembly module (wasm/whatwg_transcode.wasm) from the
# converter's sources, with Debian's clang-19, lld-19 and wasi-libc (packages
# clang-19 lld-19 wasi-libc libc++-19-dev-wasm32 libc++abi-19-dev-wasm32
# libclang-rt-19-dev-wasm32). Nothing is fetched: the index tables are
# generated from the pinned registry package in node_modules, as in the
# native build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/wasm"
CXX=${WASM_CXX:-clang++-19}
JOBS=${WASM_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Objects of this build only: a source removed since the last one must not
# be linked.
rm -rf "$out/obj"
mkdir -p "$out/generated/encoding" "$out/obj"

data=$(cd "$root" && node -p "require('path').join(require('path').dirname(require.resolve('@kayahr/text-encoding')), '..', '..', 'data')")
node "$root/tools/generate-tables.mjs" --data "$data" --out "$out/generated/encoding"
node "$root/tools/generate-detect-model.mjs" --out "$out/generated/encoding"
# The East Asian encoders' byte maps are made when the module starts
# (wasm/encode_maps.cc), from the decode tables: their definitions leave the
# generated source of this build.
node -e "
const fs = require('fs');
const file = process.argv[1];
let source = fs.readFileSync(file, 'utf8');
for (const name of ['euc_jp_encode', 'shift_jis_encode', 'euc_kr_encode', 'gb18030_encode', 'big5_encode']) {
  const definition = new RegExp('^const ByteMap<[^>]*> ' + name + ' = \\\\{\\\\n[\\\\s\\\\S]*?\\\\n\\\\};\\\\n', 'm');
  if (!definition.test(source)) throw new Error('no definition of ' + name + ' in ' + file);
  source = source.replace(definition, '');
}
fs.writeFileSync(file, source);
" "$out/generated/encoding/cjk_tables.cc"

flags="--target=wasm32-wasi -msimd128 -I$root/wasm/shim -std=c++20 -O2 -fno-exceptions -fno-rtti -DNDEBUG -I$root -I$out/generated -Wall -Wno-unused-function"
sources=$(find "$root/encoding" -name "*.cc"; ls "$root"/transcode/*.cc "$out"/generated/encoding/*.cc "$root"/wasm/*.cc "$root"/stream_addon/encoder.cc)
# One object per source, in parallel.
printf '%s\n' $sources | xargs -P "$JOBS" -I{} sh -c '
  src="$1"; obj="$2/obj/$(echo "${src#$5/}" | tr / _).o"
  $3 $4 -c "$src" -o "$obj"' _ {} "$out" "$CXX" "$flags" "$root"
$CXX --target=wasm32-wasi -mexec-model=reactor -O2 -fno-exceptions -fuse-ld=lld \
  -Wl,--strip-all -Wl,--gc-sections -Wl,-z,stack-size=1048576 \
  -Wl,--max-memory=4294967296 \
  -o "$root/wasm/whatwg_transcode.wasm" "$out"/obj/*.o
size=$(wc -c < "$root/wasm/whatwg_transcode.wasm")
gz=$(gzip -9c "$root/wasm/whatwg_transcode.wasm" | wc -c)
echo "wasm/whatwg_transcode.wasm: $size bytes, $gz gzipped"

# The module inlined for bundlers (wasm/browser.js), and the package
# @whatwg-transcode/wasm (npm/wasm) made of the files of wasm/.
node -e "
const fs = require('fs');
const b64 = fs.readFileSync(process.argv[1]).toString('base64');
fs.writeFileSync(process.argv[2], \"'use strict';\\n// The WebAssembly module in base64, written by tools/build-wasm.sh.\\nmodule.exports = '\" + b64 + \"';\\n\");
" "$root/wasm/whatwg_transcode.wasm" "$root/wasm/embedded.js"
for f in bindings.js describe.js node.js browser.js workerd.mjs embedded.js whatwg_transcode.wasm; do
  cp "$root/wasm/$f" "$root/npm/wasm/$f"
done
gzb=$(gzip -9c "$root/wasm/embedded.js" | wc -c)
echo "wasm/embedded.js (for bundlers): $gzb bytes gzipped"

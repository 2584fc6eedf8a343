#!/usr/bin/env node
// Writes a large Shift_JIS file for timing the command line against glibc's
// iconv: the benchmark's 1 MiB Japanese text, without the few characters
// glibc's SHIFT_JIS table lacks or maps elsewhere (the NEC and IBM
// extensions, among others), repeated to the size asked for.
//
//   node bench/cli-corpus.js <file> <MiB>
//
// Checks with `iconv -f SHIFT_JIS -t UTF-8` that glibc reads the 1 MiB piece
// as this package does.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { encode, decode } = require('..');
const { init, getCorpus } = require('./lib/corpus.js');

async function main([file, mib]) {
  if (!file || !(Number(mib) > 0)) throw new Error('usage: node bench/cli-corpus.js <file> <MiB>');
  await init();
  const text = decode(getCorpus('japanese', 'shift_jis', '1m').bytes('shift_jis'), 'shift_jis');
  // Each character on a line of its own, through iconv -c (which drops what
  // it cannot convert): the lines that do not come back name the characters
  // to leave out.
  const chars = [...new Set(text)].filter((c) => c !== '\n');
  const iconv = (args, input) => execFileSync('iconv', [...args, '-f', 'SHIFT_JIS', '-t', 'UTF-8'], { input, maxBuffer: 1 << 28 });
  const back = iconv(['-c'], encode(`${chars.join('\n')}\n`, 'shift_jis')).toString('utf8').split('\n');
  const left = new Set(chars.filter((c, i) => back[i] !== c));
  const kept = [...text].filter((c) => !left.has(c)).join('');
  const piece = encode(kept, 'shift_jis');
  if (!iconv([], piece).equals(Buffer.from(kept))) throw new Error('glibc reads the text otherwise');
  const copies = Math.ceil((Number(mib) * 1024 * 1024) / piece.length);
  const fd = fs.openSync(path.resolve(file), 'w');
  for (let i = 0; i < copies; i++) fs.writeSync(fd, piece);
  fs.closeSync(fd);
  console.log(`${file}: ${copies} copies of ${piece.length} bytes; ${left.size} of ${chars.length} characters left out`);
}

main(process.argv.slice(2)).catch((err) => {
  console.error(err.message);
  process.exitCode = 1;
});

'use strict';
// Loads the native addon and re-exports its three functions.
//
// The addon is the first of:
// 1. the file named by the environment variable WHATWG_TRANSCODE_ADDON (for
//    example a sanitizer build); when it is set, nothing else is tried;
// 2. build/Release/whatwg_transcode.node, compiled from source in this
//    directory (by `npm install` when no prebuilt binary fits this machine, by
//    `npm install --build-from-source`, or by `npx cmake-js compile` in a
//    clone);
// 3. prebuilds/<platform>-<arch>/whatwg_transcode.node, the prebuilt binary
//    the package ships for this platform (a Node-API binary serves every
//    supported Node version).
// A build of one's own comes before the prebuilt binary so that it is never
// shadowed by the binary it was built to replace (a clone being worked on, or
// a platform the prebuilt binary does not run on). A file that exists but
// fails to load is reported as it is, rather than skipped.
const fs = require('node:fs');
const path = require('node:path');

const ADDON = 'whatwg_transcode.node';

function loadAddon() {
  if (process.env.WHATWG_TRANSCODE_ADDON) return require(path.resolve(process.env.WHATWG_TRANSCODE_ADDON));
  const platform = `${process.platform}-${process.arch}`;
  const candidates = [
    [path.join(__dirname, 'build', 'Release', ADDON), 'built from source'],
    [path.join(__dirname, 'prebuilds', platform, ADDON), `prebuilt for ${platform}`],
  ];
  for (const [file] of candidates) if (fs.existsSync(file)) return require(file);
  const error = new Error(
    `whatwg-transcode: no native addon for ${platform}. Looked for:\n` +
      candidates.map(([file, what]) => `  ${file} (${what})\n`).join('') +
      'The package carries no prebuilt binary for this platform and was not built here ' +
      '(its install script did not run or failed). Build it with `npm rebuild whatwg-transcode`, ' +
      'which needs CMake 3.20 or later and a C++20 compiler.',
  );
  error.code = 'MODULE_NOT_FOUND';
  throw error;
}

const addon = loadAddon();

module.exports = {
  encode: addon.encode,
  encodeWithBuffer: addon.encodeWithBuffer,
  decode: addon.decode,
};

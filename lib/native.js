'use strict';
// Finds and loads one of the package's native modules by its base name
// (`whatwg_transcode`, the three functions; `whatwg_transcode_stream`, the
// stateful API).
//
// A module is the first of:
// 1. the file named by its environment variable (WHATWG_TRANSCODE_ADDON for
//    whatwg_transcode, WHATWG_TRANSCODE_STREAM_ADDON for
//    whatwg_transcode_stream), for example a sanitizer build; when it is set,
//    nothing else is tried;
// 2. build/Release/<name>.node, compiled from source in the package directory
//    (by `npm install` when no prebuilt binary fits this machine, by
//    `npm install --build-from-source`, or by `npx cmake-js compile` in a
//    clone);
// 3. prebuilds/<platform>-<arch>/<name>.node, the prebuilt binary the package
//    ships for this platform (a Node-API binary serves every supported Node
//    version).
// A build of one's own comes before the prebuilt binary so that it is never
// shadowed by the binary it was built to replace (a clone being worked on, or
// a platform the prebuilt binary does not run on). A file that exists but
// fails to load is reported as it is, rather than skipped.
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..');

const ENVIRONMENT = {
  whatwg_transcode: 'WHATWG_TRANSCODE_ADDON',
  whatwg_transcode_stream: 'WHATWG_TRANSCODE_STREAM_ADDON',
};

function load(name) {
  const variable = ENVIRONMENT[name];
  if (variable === undefined) throw new Error(`whatwg-transcode: no native module is called ${name}`);
  if (process.env[variable]) return require(path.resolve(process.env[variable]));
  const file = `${name}.node`;
  const platform = `${process.platform}-${process.arch}`;
  const candidates = [
    [path.join(root, 'build', 'Release', file), 'built from source'],
    [path.join(root, 'prebuilds', platform, file), `prebuilt for ${platform}`],
  ];
  for (const [candidate] of candidates) if (fs.existsSync(candidate)) return require(candidate);
  const error = new Error(
    `whatwg-transcode: no native addon for ${platform}. Looked for:\n` +
      candidates.map(([candidate, what]) => `  ${candidate} (${what})\n`).join('') +
      'The package carries no prebuilt binary for this platform and was not built here ' +
      '(its install script did not run or failed). Build it with `npm rebuild whatwg-transcode`, ' +
      'which needs CMake 3.20 or later and a C++20 compiler.',
  );
  error.code = 'MODULE_NOT_FOUND';
  throw error;
}

module.exports = { load };

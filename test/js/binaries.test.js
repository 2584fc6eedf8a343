'use strict';
// The release modules under test load wherever Node.js's own Linux binaries
// do: tools/check-binaries.js reads what they need from the system with
// objdump and nm. (npm run test:platforms checks the Windows build the same
// way.)
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { addonPath } = require('./support.js');
const { checkBinary, toolsFor } = require('../../tools/check-binaries.js');

const { hostPlatform } = require('../../lib/core/native.js');

// linux-x64, linux-arm64, or their -musl builds on a musl system.
const host = hostPlatform();
const platform = host.platform ? host.platform.dir : `${process.platform}-${os.arch()}`;
// The folder of the module under test; the fault-injection module there is a
// test build with the shared C++ runtime.
const release = path.dirname(addonPath);
const modules = fs.existsSync(release)
  ? fs.readdirSync(release).filter((f) => f.endsWith('.node') && !f.includes('_inject'))
  : [];
const skip =
  (!/^linux-(x64|arm64)(-musl)?$/.test(platform) && `binary checks here are for Linux builds, not ${platform}`) ||
  (!toolsFor(platform) && `the binutils that read ${platform} binaries are not installed`) ||
  (modules.length === 0 && `no modules built in ${release}`);

describe('the built modules', () => {
  it(`need glibc 2.28 at most (on musl: musl's libc alone), carry their C++ runtime, and export only napi_register_module_v1`, { skip }, (t) => {
    const results = modules.map((file) => [file, checkBinary(platform, path.join(release, file))]);
    // Sanitizer builds use the system's C++ runtime, as the sanitizers need.
    if (results.some(([, { facts }]) => facts.needed.some((lib) => /^lib(a|ub)san\./.test(lib)))) {
      t.skip('a sanitizer build');
      return;
    }
    assert.ok(modules.includes('whatwg_transcode.node'), modules.join());
    for (const [file, { facts, problems }] of results) assert.deepEqual(problems, [], `${file}: ${JSON.stringify(facts)}`);
  });
});

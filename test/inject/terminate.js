'use strict';
// Worker threads that load the inject build and call all three functions in a
// loop are terminated in the middle of their calls, round after round. Run by
// test/js/inject.test.js with WHATWG_INJECT_ADDON and WHATWG_INJECT_REPORT set
// and no plan: the runtime's own refusals while a worker stops are booked in
// the report, and so is whatever the addon left behind.
const { Worker } = require('node:worker_threads');

const addonPath = process.env.WHATWG_INJECT_ADDON;
const rounds = Number(process.argv[2] || 10);
const workers = Number(process.argv[3] || 16);

const source = `
const { parentPort } = require('node:worker_threads');
const m = require(${JSON.stringify(addonPath)});
const text = '\\u00e9\\u65e5a'.repeat(12000);
const utf8 = Buffer.from(text);
const latin1 = Buffer.alloc(70000, 0x41);
parentPort.postMessage('ready');
for (;;) {
  m.encode(text, 'utf-8');
  m.encodeWithBuffer(utf8, 'utf-8', 'gb18030');
  m.decode(utf8, 'utf-8');
  m.decode(latin1, 'latin1');
  try { m.encode(text, 'latin1'); } catch {}
}
`;

async function once() {
  const worker = new Worker(source, { eval: true });
  await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  await new Promise((resolve) => setTimeout(resolve, Math.random() * 15));
  await worker.terminate();
}

(async () => {
  for (let round = 0; round < rounds; round++) {
    await Promise.all(Array.from({ length: workers }, once));
  }
  for (let i = 0; i < 3; i++) {
    globalThis.gc();
    for (let j = 0; j < 4; j++) await new Promise(setImmediate);
  }
})();

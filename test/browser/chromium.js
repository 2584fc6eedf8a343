'use strict';
// Opens a page in headless Chromium, served from 127.0.0.1 by a server of
// the test's own, and waits for the page to post its results to /results.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const CHROMIUM = process.env.CHROMIUM || ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((f) => fs.existsSync(f));

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.json': 'application/json' };

// `serve(pathname)` gives a page's file (a string or bytes) or undefined
// (404). Resolves to what the page posted; `screenshot` names a PNG file
// to write once the page has settled.
async function runPage(serve, page, { screenshot } = {}) {
  let received;
  const results = new Promise((resolve) => { received = resolve; });
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'POST' && url.pathname === '/results') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => { res.end('ok'); received(JSON.parse(body)); });
      return;
    }
    const data = serve(url.pathname);
    if (data === undefined) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(url.pathname)] || 'application/octet-stream' }).end(data);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'whatwg-transcode-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, '--window-size=1000,1000',
    '--virtual-time-budget=30000'];
  if (screenshot) args.push(`--screenshot=${screenshot}`);
  else args.push('--dump-dom');
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  args.push(`http://127.0.0.1:${server.address().port}${page}`);
  const browser = spawn(CHROMIUM, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  browser.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((resolve) => browser.on('exit', resolve));
  try {
    const got = await Promise.race([results, exited.then(() => { throw new Error(`Chromium exited before the page reported:\n${log}`); })]);
    await exited;
    return got;
  } finally {
    browser.kill();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

module.exports = { CHROMIUM, runPage };

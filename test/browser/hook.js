'use strict';
// Injected into the example page by page.test.js: once the converter is
// ready, encodes, decodes and detects the cases of /expected.json in the
// page and posts what it got back to the test's server.
window.onTranscodeReady = async ({ core, stream }) => {
  const cases = await (await fetch('/expected.json')).json();
  const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  const fromHex = (text) => Uint8Array.from(text.match(/../g) || [], (h) => parseInt(h, 16));
  const outcome = (fn) => {
    try {
      const value = fn();
      return value instanceof Uint8Array ? { bytes: hex(value) } : { value };
    } catch (error) {
      return { code: error.code, message: error.message };
    }
  };
  const results = cases.map((c) => ({
    label: c.label,
    encode: outcome(() => core.encode(c.text, c.label)),
    decode: outcome(() => core.decode(fromHex(c.bytes), c.label)),
    decodeOther: outcome(() => core.decode(fromHex(c.otherBytes), c.label)),
    detected: outcome(() => stream.detectEncoding(fromHex(c.bytes), 1, '')),
  }));
  const status = document.getElementById('status');
  status.textContent = `Checked in the page: ${results.length} encodings encoded and decoded.`;
  await fetch('/results', { method: 'POST', body: JSON.stringify(results) });
};

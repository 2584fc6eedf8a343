// In the worker: converts the posted cases with `core` (encode, decode) and,
// where given, `stream` (detection), and answers with what it got, written
// down as test/browser/cases.js writes the native results.
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
const fromHex = (text) => Uint8Array.from(text.match(/../g) || [], (h) => parseInt(h, 16));

function outcome(fn) {
  try {
    const value = fn();
    return value instanceof Uint8Array ? { bytes: hex(value) } : { value };
  } catch (error) {
    return { code: error.code, message: error.message };
  }
}

export async function convert(request, { core, stream, implementation }) {
  const cases = await request.json();
  const results = cases.map((c) => ({
    label: c.label,
    encode: outcome(() => core.encode(c.text, c.label)),
    decode: outcome(() => core.decode(fromHex(c.bytes), c.label)),
    decodeOther: outcome(() => core.decode(fromHex(c.otherBytes), c.label)),
    ...(stream ? { detected: outcome(() => stream.detectEncoding(fromHex(c.bytes), 1, '')) } : {}),
  }));
  return Response.json({
    implementation,
    results,
    // A call that fails on its arguments rather than on the text.
    badLabel: outcome(() => core.encode('a', 'no-such-encoding')),
  });
}

'use strict';
// One contender on one 64 MiB case, in a process of its own so that its peak
// memory can be told apart from everything else:
//   node --expose-gc bench/worker.js '{"op":"decode","case":"ja-sjis","contender":"TextDecoder","runs":3}'
// Prints one line of JSON: { status, detail, mbps, runsNs, peakBytes, ... }.
//
// Peak memory is the growth of the resident set during the first call, over
// a baseline taken once the input and the expected result are in memory. On
// Linux the high-water mark is reset through /proc/self/clear_refs right
// before that call; elsewhere the process's lifetime maximum is used, which
// also counts the setup and is marked as such.

const fs = require('node:fs');
const { build, findCase } = require('./lib/cases');
const { init } = require('./lib/corpus');
const { loadLibraries } = require('./lib/contenders');
const { gc, compare, errorText, median } = require('./lib/measure');

function statusKiB(field) {
  try {
    const m = fs.readFileSync('/proc/self/status', 'utf8').match(new RegExp(`${field}:\\s+(\\d+)`));
    return m ? Number(m[1]) * 1024 : null;
  } catch {
    return null;
  }
}

function resetPeak() {
  try {
    fs.writeFileSync('/proc/self/clear_refs', '5');
    return statusKiB('VmHWM') !== null;
  } catch {
    return false;
  }
}

async function main() {
  const args = JSON.parse(process.argv[2]);
  await init();
  const libs = await loadLibraries(args.module);
  const c = findCase(args.op, args.case);
  const b = build(args.op, c, '64m');
  const contender = b.contenders.find((x) => x.name === args.contender);
  if (!contender) throw new Error(`no contender ${args.contender} in ${args.op} ${args.case}`);
  const { input, expected } = b;
  const out = {
    addon: libs.addon && libs.addon.sha256,
    bytes: b.bytes,
    chars: b.chars,
    inMemory: b.inMemory,
    outMemory: b.outMemory,
  };

  // Warm up the code paths on the first MiB (whole lines, so valid input).
  const slice = warmSlice(input, (c.label || c.from) === 'utf-16le');
  if (slice !== null) {
    for (let i = 0; i < 3; i++) {
      try {
        contender.fn(slice);
      } catch {
        break;
      }
    }
  }
  gc();
  gc();

  const precise = resetPeak();
  const baseline = precise ? statusKiB('VmRSS') : process.resourceUsage().maxRSS * 1024;
  let result;
  const runsNs = [];
  try {
    const t0 = process.hrtime.bigint();
    result = contender.fn(input);
    runsNs.push(Number(process.hrtime.bigint() - t0));
  } catch (e) {
    out.status = 'error';
    out.detail = errorText(e);
    return out;
  }
  const peak = precise ? statusKiB('VmHWM') : process.resourceUsage().maxRSS * 1024;
  out.peakBytes = Math.max(0, peak - baseline);
  out.peakPrecise = precise;

  if (contender.check) {
    const diff = compare(result, expected, { requireBuffer: contender.role === 'ours' && typeof expected !== 'string' });
    if (diff) {
      out.status = 'wrong';
      out.detail = diff;
      return out;
    }
  }
  result = null;
  for (let i = 1; i < args.runs; i++) {
    gc();
    const t0 = process.hrtime.bigint();
    let r = contender.fn(input);
    runsNs.push(Number(process.hrtime.bigint() - t0));
    r = null;
  }
  out.status = 'ok';
  out.detail = contender.check ? '' : 'not compared';
  out.runsNs = runsNs;
  out.medianNs = median(runsNs);
  out.mbps = b.bytes / (out.medianNs / 1e9) / 1e6;
  return out;
}

// The first MiB of the input, cut after a line feed.
function warmSlice(input, utf16) {
  const n = 1 << 20;
  if (typeof input === 'string') {
    const end = input.lastIndexOf('\n', n);
    return end > 0 ? input.slice(0, end + 1) : null;
  }
  let end = input.lastIndexOf(0x0a, n);
  // In UTF-16LE a line feed is 0A 00 at an even offset.
  while (utf16 && end > 0 && (end % 2 !== 0 || input[end + 1] !== 0)) end = input.lastIndexOf(0x0a, end - 1);
  return end > 0 ? input.subarray(0, end + (utf16 ? 2 : 1)) : null;
}

main().then(
  (out) => {
    process.stdout.write(`${JSON.stringify(out)}\n`);
  },
  (e) => {
    process.stdout.write(`${JSON.stringify({ status: 'error', detail: errorText(e) })}\n`);
  },
);

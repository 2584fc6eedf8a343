'use strict';
// Tables on standard output.

const { SIZE_NAMES, describeGoal } = require('./cases');

const MiB = 1 << 20;

function num(x, digits = 1) {
  if (x === null || x === undefined || !Number.isFinite(x)) return '-';
  return x.toLocaleString('en-US', { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

function ratio(x) {
  if (x === null || x === undefined || !Number.isFinite(x)) return '-';
  return `${x >= 10 ? x.toFixed(1) : x.toFixed(2)}×`;
}

function clip(s, n) {
  s = String(s);
  return s.length > n ? `${s.slice(0, n - 1)}…` : s;
}

function pad(s, n, right = false) {
  s = String(s);
  // Count code points, so that "×" and "…" take one column.
  const len = [...s].length;
  if (len >= n) return s;
  return right ? ' '.repeat(n - len) + s : s + ' '.repeat(n - len);
}

function roleTag(role) {
  return role === 'ours' ? '* ' : role === 'ceiling' ? '^ ' : '  ';
}

function goalText(goal) {
  if (!goal) return '';
  const head = describeGoal(goal);
  if (goal.value === null || goal.value === undefined) return `${head}: ${goal.why || 'not measured'}`;
  // Three decimals next to the threshold, so that 0.7996 is not shown as 0.80.
  const limit = goal.kind === 'time' ? goal.max : goal.min;
  const shown = Math.abs(goal.value - limit) < 0.01 ? `${goal.value.toFixed(3)}×` : ratio(goal.value);
  return `${head}: ${shown} ${goal.met ? 'met' : 'MISSED'}`;
}

// One case at one size.
function printBlock(out, block) {
  const per = block.size === '64b' ? 'ns/call' : 'MB/s';
  const big = block.size === '64m';
  out.write(
    `\n${block.op} · ${SIZE_NAMES[block.size]} · ${block.title}  ` +
      `(${block.bytes.toLocaleString('en-US')} B, ${block.chars.toLocaleString('en-US')} chars)` +
      `${block.note ? `  [${block.note}]` : ''}\n`,
  );
  const head =
    `  ${pad('contender', 28)}${pad('result', 7)}${pad(per, 11, true)}${pad('× best peer', 13, true)}` +
    (big ? `${pad('× own 1 MiB', 13, true)}${pad('peak MiB', 10, true)}` : '') +
    '  notes';
  out.write(`${head}\n`);
  for (const r of block.rows) {
    const value = r.status !== 'ok' ? '-' : block.size === '64b' ? num(r.nsPerCall, 0) : num(r.mbps, 0);
    let notes = '';
    if (r.status === 'wrong' || r.status === 'error') notes = `${r.status}: ${clip(r.detail, 90)}`;
    else if (r.role === 'ours') {
      const g = [goalText(block.goal)];
      if (big && block.memory) g.push(memoryText(block.memory));
      notes = g.filter(Boolean).join('; ');
    } else if (r.skipped) notes = r.skipped;
    if (r.isBestPeer) notes = notes ? `best peer; ${notes}` : 'best peer';
    const peak = big
      ? pad(r.status === 'ok' ? ratio(r.growth) : '-', 13, true) +
        pad(r.peakBytes !== undefined ? num(r.peakBytes / MiB, 0) : '-', 10, true)
      : '';
    out.write(
      `${roleTag(r.role)}${pad(clip(r.name, 26), 28)}${pad(r.status, 7)}${pad(value, 11, true)}` +
        `${pad(r.status === 'ok' ? ratio(r.ratio) : '-', 13, true)}${peak}  ${notes}\n`,
    );
  }
}

function memoryText(m) {
  if (m.peakBytes === undefined) return '';
  const head = `peak ≤ ${num(m.budgetBytes / MiB, 0)} MiB (output + one intermediate)`;
  return `${head}: ${m.met ? 'met' : 'MISSED'}${m.precise ? '' : ' (lifetime peak)'}`;
}

function printSummary(out, goals) {
  const met = goals.filter((g) => g.met === true);
  const missed = goals.filter((g) => g.met === false);
  const open = goals.filter((g) => g.met === null);
  out.write(`\nGoals: ${met.length} met, ${missed.length} missed, ${open.length} not measured\n`);
  for (const g of missed) out.write(`  MISSED  ${g.where}: ${g.text}\n`);
  for (const g of open) out.write(`  open    ${g.where}: ${g.text}\n`);
}

module.exports = { printBlock, printSummary, goalText, memoryText };

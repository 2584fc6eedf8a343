'use strict';
// The command line's progress line: how far the input is converted, as a
// percentage when its size is known, and how fast.

const MiB = 1024 * 1024;

function size(bytes) {
  return bytes >= 1024 * MiB ? `${(bytes / (1024 * MiB)).toFixed(2)} GiB` : `${(bytes / MiB).toFixed(1)} MiB`;
}

// `done` bytes of `total` (null when unknown) in `seconds`.
function formatProgress(done, total, seconds) {
  const rate = seconds > 0 ? `, ${size(done / seconds)}/s` : '';
  if (total === null || total <= 0) return `${size(done)}${rate}`;
  const percent = Math.min(100, Math.floor((100 * done) / total));
  return `${percent} % of ${size(total)}${rate}`;
}

// Inputs smaller than this convert too quickly for a progress line.
const PROGRESS_FROM = 32 * MiB;

// A line on a terminal, rewritten in place at most every `every` ms.
class Progress {
  constructor(stream, total, label, every = 200) {
    this.stream = stream;
    this.enabled = Boolean(stream.isTTY) && (total === null || total >= PROGRESS_FROM);
    this.total = total;
    this.label = label;
    this.every = every;
    this.started = Date.now();
    this.last = 0;
    this.shown = false;
  }

  update(done) {
    if (!this.enabled || (this.total === null && done < PROGRESS_FROM)) return;
    const now = Date.now();
    if (this.shown && now - this.last < this.every) return;
    this.last = now;
    this.stream.write(`\r\x1b[K${this.label}: ${formatProgress(done, this.total, (now - this.started) / 1000)}`);
    this.shown = true;
  }

  clear() {
    if (this.shown) this.stream.write('\r\x1b[K');
    this.shown = false;
  }
}

module.exports = { formatProgress, Progress, PROGRESS_FROM };

// Small helpers for writing C++ array initialisers.

// Formats numbers as a C++ initialiser list, `perLine` to a line.
export function list(values, { perLine = 16, hex = false, width = 0 } = {}) {
  const items = values.map((v) => (hex ? `0x${v.toString(16).toUpperCase().padStart(width, '0')}` : String(v)));
  const lines = [];
  for (let i = 0; i < items.length; i += perLine) lines.push(`    ${items.slice(i, i + perLine).join(', ')},`);
  return lines.join('\n');
}

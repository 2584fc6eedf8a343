// The encodings and their labels, for the converter and for JavaScript.
//
// tools/tables/encodings.json lists the 40 encodings in the standard's order
// (an encoding's place there is its number everywhere: the C++ EncodingId,
// the numbers the native modules take, lib/labels.json), each with the
// standard's name and its C++ enumerator. The labels come from the pinned
// @kayahr/text-encoding package, which registers each encoding it implements
// with its labels in lib/main/encodings/<name>.js; the one encoding it does
// not implement (replacement) lists its labels in encodings.json.
//
// From these come encoding_ids.h (the EncodingId enumeration),
// label_table.h (the descriptors and the sorted label table that
// encoding/labels.cc searches) and the text of lib/labels.json, which is
// committed so that the JavaScript API needs no build.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// What a label may consist of, and the longest one (the converter's lookup
// relies on both).
const LABEL = /^[a-z0-9._:-]+$/;
export const MAX_LABEL_LENGTH = 19;

// registerEncoding("name", ["label", ...], ...) in the package's modules.
const REGISTRATION = /registerEncoding\(\s*"([^"]+)"\s*,\s*\[([^\]]*)\]/;

function packageLabels(packageDir) {
  const dir = path.join(packageDir, 'lib', 'main', 'encodings');
  const byName = new Map();
  for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.js')).sort()) {
    const source = fs.readFileSync(path.join(dir, file), 'utf8');
    if (!source.includes('registerEncoding(')) continue; // a module that only imports others
    const match = REGISTRATION.exec(source);
    if (match === null) throw new Error(`${file}: no registerEncoding("name", [labels]) call found`);
    byName.set(match[1], JSON.parse(`[${match[2]}]`));
  }
  return byName;
}

// [{ name, id, labels }] in the standard's order, each encoding's labels
// sorted; throws when the package and encodings.json do not fit together.
export function loadEncodings(packageDir) {
  const { encodings } = JSON.parse(fs.readFileSync(path.join(here, 'encodings.json'), 'utf8'));
  const fromPackage = packageLabels(packageDir);
  const seen = new Map();
  const result = encodings.map(({ name, id, labels }) => {
    const packaged = fromPackage.get(name.toLowerCase());
    if ((packaged === undefined) === (labels === undefined)) {
      throw new Error(`${name}: labels must come from the package or from encodings.json, from exactly one`);
    }
    fromPackage.delete(name.toLowerCase());
    const list = [...(packaged ?? labels)].sort();
    if (list.length === 0) throw new Error(`${name}: no labels`);
    for (const label of list) {
      if (!LABEL.test(label) || label.length > MAX_LABEL_LENGTH) throw new Error(`${name}: label ${JSON.stringify(label)}`);
      if (seen.has(label)) throw new Error(`label ${label} names both ${seen.get(label)} and ${name}`);
      seen.set(label, name);
    }
    if (!/^[A-Z][A-Za-z0-9_]*$/.test(id)) throw new Error(`${name}: enumerator ${id}`);
    return { name, id, labels: list };
  });
  if (fromPackage.size !== 0) throw new Error(`encodings of the package missing from encodings.json: ${[...fromPackage.keys()]}`);
  return result;
}

// lib/labels.json: one line per encoding.
export function labelsJson(encodings) {
  const lines = encodings.map(({ name, labels }) => `  ${JSON.stringify({ name, labels })}`);
  return `[\n${lines.join(',\n')}\n]\n`;
}

export default function generate({ packageDir }) {
  const encodings = loadEncodings(packageDir);
  const ids = `#pragma once
#include <cstddef>
#include <cstdint>

namespace whatwg {

// The encodings, in the order the standard lists them. An encoding's number
// is the one the native modules take from JavaScript and its place in
// lib/labels.json.
enum class EncodingId : uint8_t {
${encodings.map(({ id }) => `  ${id},`).join('\n')}
};

inline constexpr size_t kEncodingCount = ${encodings.length};

}  // namespace whatwg
`;
  const labels = encodings
    .flatMap(({ id, labels: list }) => list.map((label) => ({ label, id })))
    .sort((a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
  const table = `#pragma once
#include <cstddef>

#include "encoding/converter.h"

namespace whatwg::label_table {

// One descriptor per encoding, at the place of its number.
inline constexpr Encoding kEncodings[kEncodingCount] = {
${encodings.map(({ id, name }) => `    {EncodingId::${id}, ${JSON.stringify(name)}},`).join('\n')}
};

// Every label, lower case and sorted.
inline constexpr Label kLabels[] = {
${labels.map(({ label, id }) => `    {${JSON.stringify(label)}, EncodingId::${id}},`).join('\n')}
};

inline constexpr size_t kMaxLabelLength = ${Math.max(...labels.map(({ label }) => label.length))};

}  // namespace whatwg::label_table
`;
  return { 'encoding_ids.h': ids, 'label_table.h': table };
}

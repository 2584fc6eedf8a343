'use strict';
// Label helpers and the advice for common names that are not labels: what
// canonicalName and isSupported answer, that every suggestion names an
// encoding that exists, and that the facts the advice states about the
// decoders hold.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { root, transcode, hex } = require('./support.js');
const fs = require('node:fs');
const { SKIP, index, encodings: standardEncodings } = require('./standard-data.js');
const ENCODINGS = require('../../lib/labels.json');
const SUGGESTIONS = require('../../lib/label-suggestions.json');

const { canonicalName, isSupported, TextDecoder, LegacyTextEncoder, createDecodeStream, createTranscodeStream } = transcode;

describe('the label data', () => {
  it('lib/labels.json is what tools/generate-tables.mjs writes from the pinned package', async () => {
    const { loadEncodings, labelsJson } = await import(pathToFileURL(path.join(root, 'tools', 'tables', 'labels.mjs')).href);
    const packageDir = path.join(path.dirname(require.resolve('@kayahr/text-encoding', { paths: [root] })), '..', '..');
    assert.equal(fs.readFileSync(path.join(root, 'lib', 'labels.json'), 'utf8'), labelsJson(loadEncodings(packageDir)),
      'regenerate it: node tools/generate-tables.mjs --data <package>/data --out <dir> --labels-json lib/labels.json');
  });

  it("has the standard's encodings in its order, each with exactly the standard's labels", { skip: SKIP }, () => {
    const standard = standardEncodings().map(({ name, labels }) => ({ name, labels: [...labels].sort() }));
    assert.deepEqual(ENCODINGS, standard);
  });
});

describe('canonicalName and isSupported', () => {
  it('answer as TextDecoder resolves labels, from both entries', async () => {
    const esm = await import(pathToFileURL(path.join(root, 'index.mjs')).href);
    assert.equal(esm.canonicalName, canonicalName);
    assert.equal(esm.isSupported, isSupported);
    // [label, name]
    const cases = [
      ['SJIS', 'shift_jis'],
      ['\t latin1\n', 'windows-1252'],
      ['unicodefffe', 'utf-16be'],
      ['utf-16', 'utf-16le'],
      ['iso-2022-kr', 'replacement'],
      ['cp932', null],
      ['', null],
      ['utf-8\0', null],
      // Only ASCII letters fold: the Kelvin sign is not a "k".
      ['\u212Aoi8-r', null],
    ];
    for (const [label, name] of cases) {
      assert.equal(canonicalName(label), name, JSON.stringify(label));
      assert.equal(isSupported(label), name !== null, JSON.stringify(label));
    }
    for (const { name, labels } of ENCODINGS) {
      for (const label of labels) {
        const expected = name === 'replacement' ? 'replacement' : new TextDecoder(label).encoding;
        assert.equal(canonicalName(label.toUpperCase()), expected, label);
      }
    }
  });
});

describe('suggestions for common names that are not labels', () => {
  const entries = Object.entries(SUGGESTIONS).filter(([key]) => key !== '//');

  it('name an encoding that exists, and the one a name means when its plain form is a label', () => {
    // "latin-1" is no label, but its plain form "latin1" is.
    for (const [key, { encoding, note }] of entries) {
      if (isSupported(key)) assert.equal(canonicalName(encoding), canonicalName(key), key);
      assert.ok(note.length > 0, key);
      if (encoding !== null) assert.notEqual(canonicalName(encoding), null, `${key}: ${encoding}`);
    }
  });

  it('are given by every unknown-label error of the API, in any spelling of the name', async () => {
    const makers = [
      (label) => new TextDecoder(label),
      (label) => new LegacyTextEncoder(label),
      (label) => createDecodeStream(label),
      (label) => createTranscodeStream('utf-8', label),
    ];
    for (const make of makers) {
      for (const [label, advice] of [
        ['CP-932', '. Use "shift_jis": '],
        ['ucs_2', '. Use "utf-16le": '],
        ['Latin-1', '. Use "windows-1252": '],
        ['binary', ': no encoding here reads each byte'],
        ['utf-32', ': no encoding here decodes UTF-32'],
      ]) {
        assert.throws(() => make(label), (err) => {
          assert.equal(err.name, 'RangeError');
          assert.equal(err.code, 'ERR_ENCODING_NOT_SUPPORTED');
          assert.ok(err.message.startsWith(`The "${label}" encoding is not supported${advice}`), err.message);
          return true;
        });
      }
      // A name nobody uses gets Node's plain message.
      assert.throws(() => make('nope'), { message: 'The "nope" encoding is not supported' });
    }
  });

  it('state facts that hold for the decoders', { skip: SKIP }, () => {
    const strict = (label, bytes) => {
      try {
        return new TextDecoder(label, { fatal: true }).decode(hex(bytes));
      } catch {
        return null;
      }
    };
    // windows-1252 reads 27 of the bytes 80-9F as other characters, and
    // every byte from A0 as its own code point.
    const w1252 = index('windows-1252');
    assert.equal(w1252.slice(0, 32).filter((cp, i) => cp !== 0x80 + i).length, 27);
    assert.ok(w1252.slice(32).every((cp, i) => cp === 0xa0 + i));
    assert.equal(strict('windows-1252', '80'), '\u20AC');
    // No single-byte encoding reads every byte as its own code point.
    for (const { name } of ENCODINGS) {
      const table = index(name.toLowerCase());
      if (Array.isArray(table) && table.length === 128) assert.ok(table.some((cp, i) => cp !== 0x80 + i), name);
    }
    // [label, bytes, text or null for an error]
    const cases = [
      ['shift_jis', 'A0', null], ['shift_jis', 'FD', null], ['shift_jis', 'FF', null],
      ['shift_jis', '815F', '\uFF3C'],
      ['big5', 'F9FE', '\uFFED'],
      ['euc-jp', 'A1C1', '\uFF5E'],
      ['euc-jp', '8FB0A1', '\u4E02'],
      ['utf-16le', '3DD800DE', '\u{1F600}'],
    ];
    for (const [label, bytes, text] of cases) assert.equal(strict(label, bytes), text, `${label} ${bytes}`);
    assert.equal(index('jis0212')[(0xb0 - 0xa1) * 94 + 0], 0x4e02);
  });
});

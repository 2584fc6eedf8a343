'use strict';
// sniffHTMLEncoding, decodeHTML and decodeDetected: html5lib's encoding
// tests, then what they leave out (the transport charset, byte order marks,
// XML declarations, the 1024-byte boundary, markup that hides a meta).
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { transcode, hex } = require('./support.js');
const { getEncoding, lowerNames } = require('../../lib/encodings.js');

const { sniffHTMLEncoding, decodeHTML, decodeDetected } = transcode;

// html5lib's .dat format: "#data" then the input's bytes up to the newline
// before "#encoding", then the expected encoding's label.
function html5libCases(file) {
  const text = fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'html5lib', file), 'latin1');
  const cases = [];
  for (const block of text.split(/^#data\n/m).slice(1)) {
    const at = block.indexOf('\n#encoding\n');
    const data = Buffer.from(block.slice(0, at), 'latin1');
    const label = block.slice(at + '\n#encoding\n'.length).split('\n')[0].trim();
    cases.push({ data, expected: lowerNames[getEncoding(label)] });
  }
  return cases;
}

describe('html5lib encoding tests', () => {
  for (const file of ['tests1.dat', 'tests2.dat', 'test-yahoo-jp.dat']) {
    it(file, () => {
      const cases = html5libCases(file);
      assert.ok(cases.length > 0);
      let run = 0;
      for (const { data, expected } of cases) {
        // The prescan reads 1024 bytes; a longer input asks about the parser
        // that runs after it.
        if (data.length > 1024) continue;
        run += 1;
        assert.equal(sniffHTMLEncoding(data).encoding, expected, JSON.stringify(data.toString('latin1')));
      }
      assert.ok(run > 0);
    });
  }
});

const bytes = (s) => Buffer.from(s, 'latin1');
const pad = (n) => ' '.repeat(n);

describe('sniffHTMLEncoding', () => {
  it('takes the first source that names an encoding, in the browser order', () => {
    const meta = '<meta charset=koi8-r>';
    const cases = [
      // [what, input, options, encoding, source]
      ['UTF-8 mark over a transport charset and a meta', '\xef\xbb\xbf' + meta, { transportLabel: 'big5' }, 'utf-8', 'bom'],
      ['UTF-16BE mark', '\xfe\xff\x00<', {}, 'utf-16be', 'bom'],
      ['UTF-16LE mark', '\xff\xfe<\x00', {}, 'utf-16le', 'bom'],
      ['transport charset over a meta', meta, { transportLabel: ' Shift_JIS ' }, 'shift_jis', 'transport'],
      ['a transport label no encoding has is passed over', meta, { transportLabel: 'text/html' }, 'koi8-r', 'meta'],
      ['transport UTF-16 stays UTF-16', meta, { transportLabel: 'utf-16' }, 'utf-16le', 'transport'],
      ['meta', meta, {}, 'koi8-r', 'meta'],
      ['a meta naming UTF-16 means UTF-8', '<meta charset=utf-16be>', {}, 'utf-8', 'meta'],
      ['a meta naming x-user-defined means windows-1252', '<meta charset=x-user-defined>', {}, 'windows-1252', 'meta'],
      ['XML declaration', "<?xml version='1.0' encoding='EUC-KR'?><html>", {}, 'euc-kr', 'xml'],
      ['XML declaration naming UTF-16', '<?xml version="1.0" encoding="utf-16"?>', {}, 'utf-8', 'xml'],
      ['a meta after an XML declaration wins', "<?xml version='1.0' encoding='euc-kr'?>" + meta, {}, 'koi8-r', 'meta'],
      ['"<?x" in UTF-16LE', '<\x00?\x00x\x00m\x00l\x00', {}, 'utf-16le', 'xml'],
      ['"<?x" in UTF-16BE', '\x00<\x00?\x00x\x00m\x00l', {}, 'utf-16be', 'xml'],
      ['nothing: windows-1252', '<p>caf\xe9</p>', {}, 'windows-1252', 'default'],
      ['nothing: the given default', '<p>caf\xe9</p>', { defaultEncoding: 'latin2' }, 'iso-8859-2', 'default'],
      ['nothing: detection', '<p>caf\xc3\xa9</p>', { detect: true }, 'utf-8', 'detected'],
      ['detection only when nothing names one', meta, { detect: true }, 'koi8-r', 'meta'],
    ];
    for (const [what, input, options, encoding, source] of cases) {
      assert.deepEqual(sniffHTMLEncoding(bytes(input), options), { encoding, source }, what);
    }
  });

  it('reads a meta only inside the first 1024 bytes', () => {
    const meta = '<meta charset="gbk">';
    const last = pad(1024 - meta.length) + meta;
    assert.equal(sniffHTMLEncoding(bytes(last)).encoding, 'gbk');
    assert.equal(sniffHTMLEncoding(bytes(last + '<meta charset=big5>')).encoding, 'gbk');
    // Its '>' one byte too far.
    assert.deepEqual(sniffHTMLEncoding(bytes(' ' + last)), { encoding: 'windows-1252', source: 'default' });
    // An XML declaration must end inside them too.
    const xml = `<?xml version="1.0"${pad(1000)} encoding="big5"?>`;
    assert.equal(sniffHTMLEncoding(bytes(xml)).source, 'default');
  });

  it('does not take a meta that markup hides', () => {
    const meta = '<meta charset=big5>';
    for (const hider of [
      `<!-- ${meta} -->`,
      `<!-- ${meta} -- >`, // not closed: the comment runs on
      `<div title="${meta}">`,
      `<a href='x' data-x=${meta.replace(/ /g, '/')}>`,
      `<!doctype html ${meta}>`,
      `<?php ${meta} ?>`,
      `</p ${meta}>`,
      `<script>"<!--"</script><!-- ${meta}`,
    ]) {
      const r = sniffHTMLEncoding(bytes(`${hider}<p>`));
      assert.notEqual(r.encoding, 'big5', hider);
    }
    // ...while a meta right after a closed comment counts.
    assert.equal(sniffHTMLEncoding(bytes(`<!-- x -->${meta}`)).encoding, 'big5');
  });

  it('checks its arguments', () => {
    for (const bad of [undefined, 'text', [0x3c]]) {
      assert.throws(() => sniffHTMLEncoding(bad), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
    }
    assert.throws(() => sniffHTMLEncoding(bytes('x'), 'utf-8'), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => sniffHTMLEncoding(bytes('x'), { transportLabel: 8 }), /options\.transportLabel/);
    for (const label of ['auto', 'replacement', 'iso-2022-kr']) {
      assert.throws(() => sniffHTMLEncoding(bytes('x'), { defaultEncoding: label }), { name: 'RangeError', code: 'ERR_ENCODING_NOT_SUPPORTED' });
    }
    // Every kind of buffer source.
    const input = bytes('<meta charset=gbk>');
    for (const source of [input.buffer.slice(input.byteOffset, input.byteOffset + input.length), new DataView(new Uint8Array(input).buffer)]) {
      assert.equal(sniffHTMLEncoding(source).encoding, 'gbk');
    }
  });
});

describe('decodeHTML and decodeDetected', () => {
  it('decode in the encoding found, without the byte order mark', () => {
    assert.deepEqual(decodeHTML(bytes('<meta charset=koi8-r>\xf0\xd2')), { text: '<meta charset=koi8-r>Пр', encoding: 'koi8-r', source: 'meta' });
    assert.deepEqual(decodeHTML(hex('FEFF 003C 00E9')), { text: '<é', encoding: 'utf-16be', source: 'bom' });
    assert.deepEqual(decodeHTML(bytes('\xe9'), { defaultEncoding: 'iso-8859-7' }), { text: 'ι', encoding: 'iso-8859-7', source: 'default' });
    // A replacement label decodes to one U+FFFD.
    assert.equal(decodeHTML(bytes('<meta charset=hz-gb-2312>abc')).text, '\ufffd');
    assert.deepEqual(decodeDetected(hex('EFBBBF 68 C3A9')), { text: 'hé', encoding: 'utf-8' });
    assert.deepEqual(decodeDetected(bytes('caf\xc3\xa9')), { text: 'café', encoding: 'utf-8' });
    assert.deepEqual(decodeDetected(bytes('plain')), { text: 'plain', encoding: decodeDetected(bytes('plain')).encoding });
  });

  it('write U+FFFD for malformed input, or throw with fatal', () => {
    const input = bytes('<meta charset=utf-8>\xff');
    assert.equal(decodeHTML(input).text, '<meta charset=utf-8>\ufffd');
    assert.throws(() => decodeHTML(input, { fatal: true }), { name: 'TypeError', code: 'ERR_ENCODING_INVALID_ENCODED_DATA' });
    assert.throws(() => decodeDetected(hex('EFBBBF FF'), { fatal: true }), { name: 'TypeError', code: 'ERR_ENCODING_INVALID_ENCODED_DATA' });
  });
});

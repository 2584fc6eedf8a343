'use strict';
// The page: encode pasted text into a file to download, and decode an opened
// file into text, in any encoding.
const $ = (id) => document.getElementById(id);

// A byte order mark names the encoding; otherwise UTF-8 when the bytes are
// valid UTF-8, else windows-1252, as browsers guess for a file of unknown
// origin.
function detect(core, bytes) {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return 'utf-8';
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return 'utf-16be';
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return 'utf-16le';
  try {
    core.decode(bytes, 'utf-8');
    return 'utf-8';
  } catch {
    return 'windows-1252';
  }
}

function showError(element, error) {
  element.textContent = `${error.code || error.name}: ${error.message}`;
  element.className = 'error';
}

loadTranscode('../../wasm/').then((transcode) => {
  const { core, stream } = transcode;
  window.transcode = transcode;
  for (const name of stream.encodingNames) {
    const label = name.toLowerCase();
    if (label !== 'replacement') $('encode-encoding').add(new Option(name, label, label === 'shift_jis', label === 'shift_jis'));
    $('decode-encoding').add(new Option(name, label));
  }
  $('status').textContent = `Ready: ${stream.encodingNames.length} encodings.`;
  $('encode-button').disabled = false;

  $('encode-button').addEventListener('click', () => {
    const label = $('encode-encoding').value;
    const info = $('encode-info');
    try {
      const bytes = core.encode($('encode-text').value, label);
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      link.download = `text.${label}.txt`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      info.textContent = `${bytes.length} bytes in ${label}`;
      info.className = '';
    } catch (error) {
      showError(info, error);
    }
  });

  async function showFile() {
    const file = $('decode-file').files[0];
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const label = $('decode-encoding').value || detect(core, bytes);
    const info = $('decode-info');
    try {
      $('decode-text').textContent = core.decode(bytes, label);
      info.textContent = `${file.name}: ${bytes.length} bytes, read as ${label}`;
      info.className = '';
    } catch (error) {
      $('decode-text').textContent = '';
      showError(info, error);
    }
  }
  $('decode-file').addEventListener('change', showFile);
  $('decode-encoding').addEventListener('change', showFile);

  if (window.onTranscodeReady) window.onTranscodeReady(transcode);
}, (error) => showError($('status'), error));

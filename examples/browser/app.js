'use strict';
// The page: encode pasted text into a file to download, and decode an opened
// file into text, in any encoding.
const $ = (id) => document.getElementById(id);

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
    // The converter's detector guesses the encoding of unlabelled bytes
    // (UTF-8 allowed).
    const label = $('decode-encoding').value || stream.encodingNames[stream.detectEncoding(bytes, 1, '')].toLowerCase();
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

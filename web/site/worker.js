// The file's processing, off the page's thread: the library on every
// channel (zerophase.js, as the zerophase tool does it), progress as it
// goes, then the before/after spectrograms.
//
// In:  { job, channels, rate, options, width }  (channels transferred)
// Out: { job, type: 'progress', fraction }, then { job, type: 'done',
//      channels, seconds, before, after } or { job, type: 'error', message }.
import { loadLibrary, processRecording } from './zerophase.js';
import { spectrogram } from './spectrogram.js';

const library = fetch(new URL('zerophase.wasm', import.meta.url))
  .then((r) => {
    if (!r.ok) throw new Error(`zerophase.wasm: ${r.status} ${r.statusText}`);
    return r.arrayBuffer();
  })
  .then((bytes) => WebAssembly.compile(bytes))
  .then(loadLibrary);

self.onmessage = async ({ data: { job, channels, rate, options, width } }) => {
  try {
    const lib = await library;
    let last = 0;
    const started = performance.now();
    const result = processRecording(lib, channels, rate, options, (fraction) => {
      const now = performance.now();
      if (now - last > 50 || fraction === 1) {
        last = now;
        self.postMessage({ job, type: 'progress', fraction });
      }
    });
    const seconds = (performance.now() - started) / 1000;
    const before = spectrogram(channels, width);
    const after = spectrogram(result, width);
    self.postMessage({ job, type: 'done', channels: result, seconds, before, after },
                     [...result.map((c) => c.buffer), before.buffer, after.buffer]);
  } catch (e) {
    self.postMessage({ job, type: 'error', message: e.message });
  }
};

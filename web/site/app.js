// The page: options, a file processed in the worker (worker.js) and played
// back original or cleaned from the same position, its spectrograms and its
// download; and the microphone through the audio worklet (worklet.js).
import { loadLibrary } from './zerophase.js';
import { decodeFile } from './decode.js';
import { toFloat, toInt16, writeWav } from './wav.js';

const $ = (id) => document.getElementById(id);
const form = $('options');

const wasmBytes = fetch('zerophase.wasm').then((r) => {
  if (!r.ok) throw new Error(`zerophase.wasm: ${r.status} ${r.statusText}`);
  return r.arrayBuffer();
});
let lib = null;

// ---- options -------------------------------------------------------------

function options() {
  return {
    mode: form.elements.mode.value,
    rule: form.elements.rule.value,
    noiseShaping: form.elements.noiseShaping.checked,
    attenuationLimit: Number(form.elements.attenuationLimit.value),
    strength: Number(form.elements.strength.value),
  };
}

// The ranges and defaults are the library's own (zerophase.wasm).
function setUpControls() {
  for (const name of ['attenuationLimit', 'strength']) {
    const input = form.elements[name];
    const { value, min, max } = lib.limits[name];
    Object.assign(input, { min, max, value });
    const show = () => { $(`${name}-value`).textContent = input.value; };
    input.addEventListener('input', show);
    show();
  }
}

form.addEventListener('change', () => {
  if (recording) processFile();
  live?.node.port.postMessage({ options: options() });
});

// ---- a file ----------------------------------------------------------------

let recording = null;   // { name, rate, kind, channels, decoder }
let cleaned = null;     // { recording, channels } of the latest result
const worker = new Worker('worker.js', { type: 'module' });
let jobs = 0;           // the latest job's number: older answers are dropped
let pending = null;     // { job, recording } of the latest job

async function openFile(file) {
  const status = $('file-status');
  status.textContent = `Reading ${file.name}…`;
  ++jobs;  // what is being processed now is of the file before
  try {
    const decoded = await decodeFile(await file.arrayBuffer());
    if (decoded.channels.length === 0 || decoded.channels[0].length === 0) throw new Error('the file holds no samples');
    recording = { name: file.name, ...decoded };
    $('format').value = recording.kind;
    player.stop();
    player.position = 0;
    processFile();
  } catch (e) {
    status.textContent = `${file.name}: ${e.message}`;
  }
}

function processFile() {
  const job = ++jobs;
  const r = recording;
  pending = { job, recording: r };
  $('download').disabled = true;
  $('progress').value = 0;
  $('file-status').textContent = `Processing ${r.name}…`;
  delete $('file-status').dataset.speed;
  const copies = r.channels.map((c) => c.slice());
  worker.postMessage({ job, channels: copies, rate: r.rate, options: options(), width: $('before').width },
                     copies.map((c) => c.buffer));
}

// The worker's answers; those of a job since replaced are dropped.
worker.onmessage = ({ data }) => {
  if (data.job !== jobs) return;
  const r = pending.recording;
  if (data.type === 'progress') {
    $('progress').value = data.fraction;
  } else if (data.type === 'error') {
    $('file-status').textContent = `${r.name}: ${data.message}`;
  } else {
    cleaned = { recording: r, channels: data.channels };
    $('download').disabled = false;
    const seconds = r.channels[0].length / r.rate;
    const speed = seconds / data.seconds;
    $('file-status').textContent =
      `${r.name}: ${r.channels.length} ch, ${r.rate} Hz, ${seconds.toFixed(2)} s (${r.decoder}; ` +
      `${r.kind === 'int16' ? '16-bit path' : 'float path'}), processed in ${data.seconds.toFixed(2)} s: ` +
      `${speed.toFixed(0)}x real time`;
    $('file-status').dataset.speed = speed.toFixed(1);
    drawSpectrogram($('before'), data.before);
    drawSpectrogram($('after'), data.after);
    const axes = `spectrogram of ${seconds.toFixed(1)} s across, 0 to ${r.rate / 2} Hz up, ` +
                 'level from -100 dBFS (dark) to 0 dBFS (pale yellow)';
    $('before-caption').textContent = `Before: the original, ${axes}`;
    $('after-caption').textContent = `After: the cleaned result, ${axes}`;
    $('result').hidden = false;
    player.load(r, data.channels);
  }
};

function drawSpectrogram(canvas, pixels) {
  canvas.getContext('2d').putImageData(new ImageData(pixels, canvas.width, canvas.height), 0, 0);
}

$('file').addEventListener('change', (e) => { if (e.target.files[0]) openFile(e.target.files[0]); });
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  if (e.dataTransfer.files[0]) openFile(e.dataTransfer.files[0]);
});

$('download').addEventListener('click', () => {
  const int16 = $('format').value === 'int16';
  const convert = int16 ? (c) => (c instanceof Int16Array ? c : toInt16(c))
                        : (c) => (c instanceof Float32Array ? c : toFloat(c));
  const { recording: r, channels } = cleaned;
  const blob = new Blob([writeWav(channels.map(convert), r.rate)], { type: 'audio/wav' });
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = r.name.replace(/(\.[^.]*)?$/, '.zp.wav');
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
});

// ---- playback: original or cleaned, the switch keeps the position ----------

const player = {
  context: null, buffers: {}, source: null, startedAt: 0, position: 0, duration: 0,

  load(r, result) {
    this.stop();
    this.context ??= new AudioContext();
    const toBuffer = (channels) => {
      const b = this.context.createBuffer(channels.length, channels[0].length, r.rate);
      channels.forEach((c, i) => b.copyToChannel(c instanceof Int16Array ? toFloat(c) : c, i));
      return b;
    };
    this.buffers = { original: toBuffer(r.channels), cleaned: toBuffer(result) };
    this.duration = this.buffers.original.duration;
    this.position = Math.min(this.position, this.duration);
    $('position').max = this.duration;
    this.show();
  },
  which() { return document.querySelector('input[name=listen]:checked').value; },
  now() { return this.source ? Math.min(this.duration, this.context.currentTime - this.startedAt) : this.position; },
  play() {
    this.context.resume();
    if (this.position >= this.duration) this.position = 0;
    const source = this.context.createBufferSource();
    source.buffer = this.buffers[this.which()];
    source.connect(this.context.destination);
    source.onended = () => {
      if (this.source !== source) return;
      this.source = null;
      this.position = this.duration;
      this.show();
    };
    source.start(0, this.position);
    this.startedAt = this.context.currentTime - this.position;
    this.source = source;
    this.show();
    const tick = () => { if (this.source === source) { this.show(); requestAnimationFrame(tick); } };
    requestAnimationFrame(tick);
  },
  stop() {
    if (!this.source) return;
    this.position = this.now();
    const s = this.source;
    this.source = null;
    s.stop();
    this.show();
  },
  seek(t) {
    const playing = !!this.source;
    this.stop();
    this.position = t;
    if (playing) this.play();
    this.show();
  },
  show() {
    const t = this.now();
    $('position').value = t;
    $('position-text').textContent = `${t.toFixed(1)} s of ${this.duration.toFixed(1)} s`;
    $('play').textContent = this.source ? 'Pause' : 'Play';
  },
};

$('play').addEventListener('click', () => (player.source ? player.stop() : player.play()));
$('position').addEventListener('input', (e) => player.seek(Number(e.target.value)));
for (const radio of document.querySelectorAll('input[name=listen]')) {
  radio.addEventListener('change', () => { if (player.source) player.seek(player.now()); });
}

// ---- the microphone ------------------------------------------------------

let live = null;  // { context, stream, node, monitor, latency }

const dbfs = (x) => (x > 0 ? 20 * Math.log10(x) : -Infinity);

function showLevel(which, [peak, rms]) {
  const meter = $(`meter-${which}`);
  meter.value = Math.max(-80, dbfs(rms));
  meter.dataset.maxPeak = Math.max(Number(meter.dataset.maxPeak ?? 0), peak);
  $(`meter-${which}-text`).textContent =
    `${Math.max(-80, dbfs(rms)).toFixed(1)} dBFS RMS, peak ${Math.max(-80, dbfs(peak)).toFixed(1)}`;
}

function showLatency() {
  const c = live.context;
  const library = live.latency / c.sampleRate;
  const track = live.stream.getAudioTracks()[0].getSettings().latency ?? 0;
  const audio = c.baseLatency + (c.outputLatency || 0) + track;
  $('mic-status').textContent =
    `Running at ${c.sampleRate} Hz. Latency ${((library + audio) * 1000).toFixed(1)} ms: ` +
    `the library ${(library * 1000).toFixed(1)} ms (${live.latency} samples), ` +
    `the browser's audio path ${(audio * 1000).toFixed(1)} ms.`;
  $('mic-status').dataset.latencyMs = ((library + audio) * 1000).toFixed(1);
}

async function startMicrophone() {
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1 },
  });
  // At the microphone's own rate where it says: its samples are not resampled.
  const rate = stream.getAudioTracks()[0].getSettings().sampleRate;
  const context = new AudioContext({ latencyHint: 'interactive', ...(rate ? { sampleRate: rate } : {}) });
  await context.audioWorklet.addModule('worklet.js');
  const node = new AudioWorkletNode(context, 'zerophase', {
    numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1],
    channelCount: 1, channelCountMode: 'explicit', channelInterpretation: 'speakers',
    processorOptions: { wasm: await wasmBytes, options: options() },
  });
  node.port.postMessage({ bypass: $('bypass').checked });
  const monitor = context.createGain();
  monitor.gain.value = $('monitor').checked ? 1 : 0;
  context.createMediaStreamSource(stream).connect(node).connect(monitor).connect(context.destination);
  live = { context, stream, node, monitor, latency: 0 };
  for (const which of ['in', 'out']) delete $(`meter-${which}`).dataset.maxPeak;
  node.port.onmessage = ({ data }) => {
    if (data.type === 'ready') {
      live.latency = data.latency;
      showLatency();
    } else if (data.type === 'levels') {
      showLevel('in', data.input);
      showLevel('out', data.output);
    } else if (data.type === 'error') {
      $('mic-status').textContent = `The microphone's processor: ${data.message}`;
    }
  };
  await context.resume();
}

function stopMicrophone() {
  live.stream.getTracks().forEach((t) => t.stop());
  live.context.close();
  live = null;
  $('mic-status').textContent = 'The microphone is off.';
}

$('mic').addEventListener('click', async () => {
  const button = $('mic');
  button.disabled = true;
  try {
    if (live) {
      stopMicrophone();
    } else {
      await startMicrophone();
    }
  } catch (e) {
    live = null;
    $('mic-status').textContent = `The microphone cannot start: ${e.message}`;
  }
  button.textContent = live ? 'Stop the microphone' : 'Start the microphone';
  button.disabled = false;
});
$('bypass').addEventListener('change', (e) => {
  live?.node.port.postMessage({ bypass: e.target.checked });
  for (const which of ['in', 'out']) delete $(`meter-${which}`).dataset.maxPeak;
});
$('monitor').addEventListener('change', (e) => { if (live) live.monitor.gain.value = e.target.checked ? 1 : 0; });

// ---- start -----------------------------------------------------------------

wasmBytes
  .then(async (bytes) => {
    lib = loadLibrary(await WebAssembly.compile(bytes));
    setUpControls();
    // What this page cost to load: its own files, as the browser counts them.
    const files = performance.getEntriesByType('resource').concat(performance.getEntriesByType('navigation'));
    const total = files.reduce((sum, f) => sum + (f.decodedBodySize || 0), 0);
    $('load-figures').textContent =
      `zerophase ${lib.version}: zerophase.wasm ${(bytes.byteLength / 1024).toFixed(0)} KB; ` +
      `all of the page so far, ${files.length} files, ${(total / 1024).toFixed(0)} KB.`;
    document.body.dataset.ready = 'true';
  })
  .catch((e) => { $('load-figures').textContent = `The library did not load: ${e.message}`; });

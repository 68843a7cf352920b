// WAV files read and written without the browser's decoder, so that a WAV
// reaches the library with its own samples at its own rate: 16-bit PCM as
// 16-bit integers (the library's int16 path, as the zerophase tool takes it),
// 8-, 24- and 32-bit PCM and 32- and 64-bit float as float32 in [-1, 1) with
// libsndfile's scaling; and the result written as 16-bit PCM or 32-bit float.

const PCM = 1;
const FLOAT = 3;
const EXTENSIBLE = 0xfffe;

function fourcc(view, at) {
  return String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2), view.getUint8(at + 3));
}

// The sample rate a WAV header declares, or 0 when bytes do not start as a
// WAV (for choosing the rate at which the browser decodes anything else).
export function wavRate(bytes) {
  const wav = parseHeader(new DataView(bytes));
  return wav && !wav.error ? wav.rate : 0;
}

// { rate, channels, format, bits, dataStart, frames } of a RIFF WAVE file,
// { error } for a WAV this reader cannot take, null for something else.
function parseHeader(view) {
  if (view.byteLength < 12 || fourcc(view, 0) !== 'RIFF' || fourcc(view, 8) !== 'WAVE') return null;
  let fmt = null;
  for (let at = 12; at + 8 <= view.byteLength;) {
    const id = fourcc(view, at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === 'fmt ') {
      if (size < 16 || body + 16 > view.byteLength) return { error: 'the fmt chunk is cut short' };
      let format = view.getUint16(body, true);
      if (format === EXTENSIBLE && size >= 26) format = view.getUint16(body + 24, true);
      fmt = { format, channels: view.getUint16(body + 2, true), rate: view.getUint32(body + 4, true),
              bits: view.getUint16(body + 14, true) };
    } else if (id === 'data') {
      if (!fmt) return { error: 'the data chunk comes before the fmt chunk' };
      const known = (fmt.format === PCM && [8, 16, 24, 32].includes(fmt.bits)) ||
                    (fmt.format === FLOAT && [32, 64].includes(fmt.bits));
      if (!known) return { error: `${fmt.bits}-bit samples of format ${fmt.format} are not read here` };
      if (fmt.channels < 1) return { error: 'the file declares no channels' };
      if (fmt.rate < 1) return { error: 'the file declares no sample rate' };
      // A size past the end (a stream's 0xFFFFFFFF, a file cut short): as
      // far as the file goes, whole frames only.
      const frameBytes = fmt.channels * fmt.bits / 8;
      const bytes = Math.min(size, view.byteLength - body);
      return { ...fmt, dataStart: body, frames: Math.floor(bytes / frameBytes) };
    }
    at = body + size + (size & 1);
  }
  return { error: fmt ? 'there is no data chunk' : 'there is no fmt chunk' };
}

// A WAV file's samples: { rate, kind: 'int16' | 'float', channels: [typed
// array per channel] }; null when bytes are not a WAV file; throws with the
// reason for a WAV file it cannot read.
export function readWav(bytes) {
  const view = new DataView(bytes);
  const wav = parseHeader(view);
  if (!wav) return null;
  if (wav.error) throw new Error(wav.error);
  const { channels: count, frames, bits, format, dataStart } = wav;
  const step = bits / 8;
  const int16 = format === PCM && bits === 16;
  const channels = Array.from({ length: count }, () => (int16 ? new Int16Array(frames) : new Float32Array(frames)));
  const read = int16 ? (at) => view.getInt16(at, true)
    : format === FLOAT ? (bits === 32 ? (at) => view.getFloat32(at, true) : (at) => view.getFloat64(at, true))
    : bits === 8 ? (at) => (view.getUint8(at) - 128) / 128
    : bits === 24 ? (at) => ((view.getInt8(at + 2) << 16) | (view.getUint8(at + 1) << 8) | view.getUint8(at)) / 8388608
    : (at) => Math.fround(view.getInt32(at, true)) / 2147483648;
  for (let i = 0, at = dataStart; i < frames; ++i) {
    for (let c = 0; c < count; ++c, at += step) channels[c][i] = read(at);
  }
  return { rate: wav.rate, kind: int16 ? 'int16' : 'float', channels };
}

// float samples as 16-bit ones: x 32768, rounded, saturated.
export function toInt16(samples) {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; ++i) {
    out[i] = Math.max(-32768, Math.min(32767, Math.round(samples[i] * 32768)));
  }
  return out;
}

// 16-bit samples as floats (/ 32768, the library's scaling).
export function toFloat(samples) {
  const out = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; ++i) out[i] = samples[i] / 32768;
  return out;
}

// A WAV file of channels (Int16Array: 16-bit PCM; Float32Array: 32-bit
// float with a fact chunk) at rate, as an ArrayBuffer.
export function writeWav(channels, rate) {
  const int16 = channels[0] instanceof Int16Array;
  const count = channels.length;
  const frames = channels[0].length;
  const step = int16 ? 2 : 4;
  const dataBytes = frames * count * step;
  const header = int16 ? 44 : 56;
  if (header - 8 + dataBytes > 0xffffffff) throw new Error('the result is too long for a WAV file');
  const view = new DataView(new ArrayBuffer(header + dataBytes));
  const text = (at, s) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  view.setUint32(4, header - 8 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, int16 ? PCM : FLOAT, true);
  view.setUint16(22, count, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * count * step, true);
  view.setUint16(32, count * step, true);
  view.setUint16(34, step * 8, true);
  let at = 36;
  if (!int16) {
    text(at, 'fact');
    view.setUint32(at + 4, 4, true);
    view.setUint32(at + 8, frames, true);
    at += 12;
  }
  text(at, 'data');
  view.setUint32(at + 4, dataBytes, true);
  at += 8;
  for (let i = 0; i < frames; ++i) {
    for (let c = 0; c < count; ++c, at += step) {
      if (int16) view.setInt16(at, channels[c][i], true);
      else view.setFloat32(at, channels[c][i], true);
    }
  }
  return view.buffer;
}

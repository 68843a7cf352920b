// A file's samples at its own rate, as the page hands them to the library.
// A WAV the page reads itself (wav.js: 16-bit PCM stays 16-bit); anything
// else the browser decodes, in a context made at the rate the file's header
// declares, so that it is not resampled to the sound card's rate. A 16-bit
// FLAC file's integers are recovered from the browser's floats, so that it
// takes the 16-bit path as the zerophase tool takes it.
import { readWav, wavRate } from './wav.js';

// The rate a FLAC, Ogg (Vorbis, Opus), MP3 or MP4/M4A (AAC) header
// declares, or 0 when it names none that this reader finds.
export function declaredRate(buffer) {
  const b = new Uint8Array(buffer);
  const text = (at, s) => [...s].every((ch, i) => b[at + i] === ch.charCodeAt(0));
  const u32be = (at) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
  if (text(0, 'fLaC') && b.length > 21) return (b[18] << 12) | (b[19] << 4) | (b[20] >> 4);
  if (text(0, 'OggS')) {
    const page = 27 + b[26];  // the first packet, after the segment table
    if (text(page, '\x01vorbis')) return (b[page + 12] | (b[page + 13] << 8) | (b[page + 14] << 16) | (b[page + 15] << 24)) >>> 0;
    if (text(page, 'OpusHead')) return 48000;  // Opus always decodes at 48 kHz
    return 0;
  }
  const box = find(b, 'mp4a');
  if (box > 0 && text(4, 'ftyp') && box + 30 <= b.length) return (b[box + 28] << 8) | b[box + 29];
  // MP3: past an ID3v2 tag, the first frame header.
  let at = text(0, 'ID3') ? 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]) : 0;
  for (const end = Math.min(b.length - 4, at + 65536); at < end; ++at) {
    if (b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) continue;
    const version = (b[at + 1] >> 3) & 3;  // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const index = (b[at + 2] >> 2) & 3;
    if (version === 1 || index === 3 || ((b[at + 1] >> 1) & 3) === 0) continue;
    return [44100, 48000, 32000][index] / (version === 3 ? 1 : version === 2 ? 2 : 4);
  }
  return 0;
}

// The bits per sample of a FLAC file's STREAMINFO, or 0 for another file.
function flacBits(buffer) {
  const b = new Uint8Array(buffer);
  if (b.length < 22 || String.fromCharCode(...b.subarray(0, 4)) !== 'fLaC') return 0;
  return (((b[20] & 1) << 4) | (b[21] >> 4)) + 1;
}

// The 16-bit integers behind decoded floats, if every sample is one: the
// browser scales by 1/32768, or (Chromium) negative samples by 1/32768 and
// positive ones by 1/32767, in float arithmetic: each sample lies within a
// float's rounding of an integer's scaled value, far nearer than the half
// step any other signal would show. null when neither fits every sample.
function recoverInt16(channels) {
  for (const positive of [32767, 32768]) {
    const out = [];
    for (const c of channels) {
      const ints = new Int16Array(c.length);
      let exact = true;
      for (let i = 0; i < c.length && exact; ++i) {
        const scaled = c[i] < 0 ? c[i] * 32768 : c[i] * positive;
        const k = Math.round(scaled);
        exact = k >= -32768 && k <= 32767 && Math.abs(scaled - k) < 1e-3;
        ints[i] = k;
      }
      if (!exact) break;
      out.push(ints);
    }
    if (out.length === channels.length) return out;
  }
  return null;
}

function find(bytes, s) {
  const codes = [...s].map((c) => c.charCodeAt(0));
  outer: for (let i = 0; i + codes.length <= Math.min(bytes.length, 1 << 20); ++i) {
    for (let k = 0; k < codes.length; ++k) if (bytes[i + k] !== codes[k]) continue outer;
    return i;
  }
  return -1;
}

// { rate, kind: 'int16' | 'float', channels, decoder } of a file's bytes;
// throws with the reason when neither the page nor the browser reads it.
export async function decodeFile(buffer) {
  let wavError = null;
  try {
    const wav = readWav(buffer);
    if (wav) return { ...wav, decoder: 'WAV, read by the page' };
  } catch (e) {
    wavError = e;  // a WAV the page does not read (ADPCM, ...): maybe the browser does
  }
  const rate = wavRate(buffer) || declaredRate(buffer) || 48000;
  let audio;
  try {
    const context = new OfflineAudioContext(1, 1, rate);
    audio = await context.decodeAudioData(buffer.slice(0));
  } catch (e) {
    throw new Error(wavError ? `this WAV file cannot be read: ${wavError.message}`
                             : 'this browser cannot decode the file (not audio, or a format it lacks)');
  }
  const channels = [];
  for (let c = 0; c < audio.numberOfChannels; ++c) channels.push(audio.getChannelData(c).slice());
  const decoder = `decoded by the browser at ${audio.sampleRate} Hz`;
  const ints = flacBits(buffer) === 16 && audio.sampleRate === rate ? recoverInt16(channels) : null;
  if (ints) return { rate, kind: 'int16', channels: ints, decoder: `${decoder}, 16-bit samples recovered` };
  return { rate: audio.sampleRate, kind: 'float', channels, decoder };
}

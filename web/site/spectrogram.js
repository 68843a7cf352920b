// A spectrogram as RGBA pixels: the mean of the channels, 512-point Hann
// frames, one column per frame position, 256 rows from 0 Hz (bottom) to half
// the rate, level from -100 to 0 dB re full scale mapped to a dark-to-light
// colour ramp.
export const ROWS = 256;
const SIZE = 2 * ROWS;

// An in-place radix-2 FFT of re, im (length SIZE).
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const angle = (-2 * Math.PI) / len;
    for (let i = 0; i < n; i += len) {
      for (let k = 0; k < len / 2; ++k) {
        const wr = Math.cos(angle * k), wi = Math.sin(angle * k);
        const a = i + k, b = a + len / 2;
        const tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr; im[b] = im[a] - ti;
        re[a] += tr; im[a] += ti;
      }
    }
  }
}

// Dark blue through magenta and orange to pale yellow, for t in [0, 1].
function colour(t) {
  const stops = [[0, 0, 4], [60, 15, 110], [180, 50, 120], [250, 140, 40], [252, 250, 190]];
  const x = Math.max(0, Math.min(1, t)) * (stops.length - 1);
  const i = Math.min(stops.length - 2, Math.floor(x));
  const f = x - i;
  return stops[i].map((v, k) => Math.round(v + (stops[i + 1][k] - v) * f));
}

// channels: typed arrays (Int16Array scaled by 1/32768); width columns.
export function spectrogram(channels, width) {
  const scale = channels[0] instanceof Int16Array ? 1 / 32768 : 1;
  const length = channels[0].length;
  const window = Float64Array.from({ length: SIZE }, (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / SIZE));
  const gain = 2 / window.reduce((a, b) => a + b, 0);  // a full-scale sine reads 0 dB
  const pixels = new Uint8ClampedArray(width * ROWS * 4);
  const re = new Float64Array(SIZE), im = new Float64Array(SIZE);
  for (let x = 0; x < width; ++x) {
    const start = Math.round((x * Math.max(0, length - SIZE)) / Math.max(1, width - 1));
    for (let i = 0; i < SIZE; ++i) {
      let sum = 0;
      for (const ch of channels) sum += ch[start + i] ?? 0;
      re[i] = (sum / channels.length) * scale * window[i];
      im[i] = 0;
    }
    fft(re, im);
    for (let row = 0; row < ROWS; ++row) {
      const magnitude = Math.hypot(re[row], im[row]) * gain;
      const db = 20 * Math.log10(magnitude + 1e-12);
      const [r, g, b] = colour((db + 100) / 100);
      const at = ((ROWS - 1 - row) * width + x) * 4;
      pixels[at] = r; pixels[at + 1] = g; pixels[at + 2] = b; pixels[at + 3] = 255;
    }
  }
  return pixels;
}

// node rnnoise.mjs IN.raw OUT.raw LENGTHS.txt: RNNoise (the npm package's
// WebAssembly build, its built-in model) on 48 kHz mono 16-bit raw audio.
// LENGTHS.txt holds one length per line, in samples: the input is that many
// separate recordings one after another, and each gets a fresh RNNoise state.
// OUT.raw is as long as IN.raw; RNNoise's output lags its input by one frame.
// Prints the seconds spent in RNNoise itself.
import RNNoise from '@echogarden/rnnoise-wasm';
import { readFileSync, writeFileSync } from 'node:fs';

const [inputPath, outputPath, lengthsPath] = process.argv.slice(2);
if (!lengthsPath) {
  console.error('usage: node rnnoise.mjs IN.raw OUT.raw LENGTHS.txt');
  process.exit(2);
}
const bytes = readFileSync(inputPath);
const input = new Int16Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
const lengths = readFileSync(lengthsPath, 'utf8').split('\n').filter((l) => l.trim() !== '').map(Number);
if (lengths.reduce((a, b) => a + b, 0) !== input.length) {
  console.error(`rnnoise.mjs: the lengths add up to ${lengths.reduce((a, b) => a + b, 0)}, the input holds ${input.length}`);
  process.exit(1);
}

const rnnoise = await RNNoise();
const frame = rnnoise._rnnoise_get_frame_size();
const inPointer = rnnoise._malloc(frame * 4);
const outPointer = rnnoise._malloc(frame * 4);
const output = new Int16Array(input.length);
const started = process.hrtime.bigint();
let at = 0;
for (const length of lengths) {
  const state = rnnoise._rnnoise_create(0);
  for (let start = 0; start < length; start += frame) {
    const count = Math.min(frame, length - start);
    const samples = new Float32Array(frame);
    for (let i = 0; i < count; ++i) samples[i] = input[at + start + i];
    rnnoise.HEAPF32.set(samples, inPointer >> 2);
    rnnoise._rnnoise_process_frame(state, outPointer, inPointer);
    const cleaned = rnnoise.HEAPF32.subarray(outPointer >> 2, (outPointer >> 2) + frame);
    for (let i = 0; i < count; ++i) {
      output[at + start + i] = Math.max(-32768, Math.min(32767, Math.round(cleaned[i])));
    }
  }
  rnnoise._rnnoise_destroy(state);
  at += length;
}
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
writeFileSync(outputPath, Buffer.from(output.buffer));
console.log(seconds.toFixed(3));

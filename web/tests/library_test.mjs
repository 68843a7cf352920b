// The WebAssembly library against the native one: every file through the
// page's own code (wav.js, zerophase.js) under node and through the native
// zerophase tool with the same options; the 16-bit path must give the same
// bits, and so must the float path (the module is built, like the native
// library, without fused multiply-add and with no library maths in the
// engine, and wasm arithmetic is IEEE double, so there is nothing to
// tolerate). Inputs: the WAV layouts kept with the fuzzers' seeds, and the
// demo recording converted by sox to other rates, channel counts and types.
//
// Environment: as support.mjs says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';

import { defaultOptions, loadLibrary, processRecording } from '../site/zerophase.js';
import { readWav } from '../site/wav.js';
import { assertSameSamples, bytesOf, demo, site, sox, viaTool } from './support.mjs';

const seeds = path.join(path.dirname(new URL(import.meta.url).pathname), '../../fuzz/seeds');
const lib = loadLibrary(new WebAssembly.Module(readFileSync(path.join(site, 'zerophase.wasm'))));

function viaWasm(file, options) {
  const wav = readWav(bytesOf(file));
  return { ...wav, channels: processRecording(lib, wav.channels, wav.rate, options) };
}

const base = defaultOptions(lib);
const OPTION_CASES = [
  { name: 'defaults', ...base },
  { name: 'rule lag1, plain', ...base, mode: 'rule', noiseShaping: false },
  { name: 'rule lag1, noise shaping', ...base, mode: 'rule', noiseShaping: true },
  { name: 'rule pitch, plain', ...base, mode: 'rule', rule: 'pitch', noiseShaping: false },
  { name: 'denoise pitch, limit 12 dB, strength 1.5', ...base, rule: 'pitch', attenuationLimit: 12, strength: 1.5 },
];

const generated = {
  int16: [demo, sox(['-b', '16'], ['rate', '44100', 'remix', '1', '1v-0.5'], 'stereo_44k.wav')],
  float: [sox(['-e', 'float', '-b', '32'], ['rate', '48000'], 'float_48k.wav'),
          sox(['-b', '24'], ['rate', '22050', 'remix', '1', '1v0.7', '1v-0.3'], 'pcm24_3ch_22k.wav')],
};
const seedFiles = readdirSync(seeds).filter((f) => f.endsWith('.wav')).map((f) => path.join(seeds, f));

test('16-bit files: the wasm library gives the native tool\'s bits', () => {
  const files = [...generated.int16, ...seedFiles.filter((f) => readWav(bytesOf(f)).kind === 'int16')];
  assert.ok(files.length > 5);
  for (const file of files) {
    for (const o of OPTION_CASES) assertSameSamples(viaWasm(file, o), viaTool(file, o), `${path.basename(file)}, ${o.name}`);
  }
});

test('other sample types: the float path gives the native float path\'s bits', () => {
  const files = [...generated.float, ...seedFiles.filter((f) => readWav(bytesOf(f)).kind === 'float')];
  for (const file of files) {
    for (const o of OPTION_CASES) {
      assertSameSamples(viaWasm(file, o), viaTool(file, o, ['--subtype', 'FLOAT']), `${path.basename(file)}, ${o.name}`);
    }
  }
});

test('the tool\'s defaults are the page\'s', () => {
  // zerophase with no options against the page's defaultOptions.
  assertSameSamples(viaWasm(demo, base), viaTool(demo, null), 'defaults');
});

test('bad WAV files and options are refused with their reason', () => {
  const wav = (chunks) => {
    const body = Buffer.concat([Buffer.from('WAVE'), ...chunks]);
    const riff = Buffer.alloc(8);
    riff.write('RIFF');
    riff.writeUInt32LE(body.length, 4);
    return new Uint8Array(Buffer.concat([riff, body])).buffer;
  };
  const chunk = (id, body) => {
    const head = Buffer.alloc(8);
    head.write(id);
    head.writeUInt32LE(body.length, 4);
    return Buffer.concat([head, body]);
  };
  const fmt = (format, channels, rate, bits) => {
    const b = Buffer.alloc(16);
    b.writeUInt16LE(format, 0);
    b.writeUInt16LE(channels, 2);
    b.writeUInt32LE(rate, 4);
    b.writeUInt16LE(bits, 14);
    return chunk('fmt ', b);
  };
  const data = chunk('data', Buffer.alloc(8));
  for (const [bytes, reason] of [
    [wav([data]), /data chunk comes before the fmt chunk/],
    [wav([fmt(1, 1, 16000, 16)]), /no data chunk/],
    [wav([fmt(1, 1, 16000, 12), data]), /12-bit samples of format 1/],
    [wav([fmt(1, 0, 16000, 16), data]), /no channels/],
  ]) {
    assert.throws(() => readWav(bytes), reason);
  }
  assert.equal(readWav(new Uint8Array(Buffer.from('fLaC and more bytes')).buffer), null);
  const samples = [new Int16Array(100)];
  assert.throws(() => processRecording(lib, samples, 500, base), /500 Hz: sample rate/);
  assert.throws(() => processRecording(lib, samples, 16000, { ...base, rule: 'lag2' }), /unknown rule "lag2"/);
});

// The WebAssembly library against the native one: every file through the
// page's own code (wav.js, zerophase.js) under node and through the native
// zerophase tool with the same options; the 16-bit path must give the same
// bits, and so must the float path (the module is built, like the native
// library, without fused multiply-add and with no library maths in the
// engine, and wasm arithmetic is IEEE double, so there is nothing to
// tolerate). Inputs: the WAV layouts kept with the fuzzers' seeds, and the
// demo recording converted by sox to other rates, channel counts and types.
//
// Environment: ZP_NATIVE_BUILD (the native build folder), ZP_WEB_SITE (the
// built page, with zerophase.wasm).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { defaultOptions, loadLibrary, processRecording } from '../site/zerophase.js';
import { readWav } from '../site/wav.js';

const here = path.dirname(new URL(import.meta.url).pathname);
const nativeBuild = process.env.ZP_NATIVE_BUILD;
const site = process.env.ZP_WEB_SITE;
assert.ok(nativeBuild && site, 'set ZP_NATIVE_BUILD and ZP_WEB_SITE');
const tool = path.join(nativeBuild, 'programs/zerophase');
const seeds = path.join(here, '../../fuzz/seeds');

const lib = loadLibrary(new WebAssembly.Module(readFileSync(path.join(site, 'zerophase.wasm'))));
const scratch = mkdtempSync(path.join(tmpdir(), 'zp-web-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

// A file's bytes as an ArrayBuffer of their own (a small Buffer may be a
// view into a shared pool).
function bytesOf(file) {
  const b = readFileSync(file);
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength);
}

function toolFlags(o) {
  return ['-m', o.mode, '-r', o.rule, '-n', o.noiseShaping ? 'on' : 'off',
          `--attenuation-limit=${o.attenuationLimit}`, `--strength=${o.strength}`];
}

function viaTool(file, options, extra = []) {
  const out = path.join(scratch, `tool_${path.basename(file)}`);
  execFileSync(tool, ['-q', '-f', ...toolFlags(options), ...extra, '-o', out, file]);
  return readWav(bytesOf(out));
}

function viaWasm(file, options) {
  const wav = readWav(bytesOf(file));
  return { ...wav, channels: processRecording(lib, wav.channels, wav.rate, options) };
}

// The first differing sample, for the message.
function assertSame(actual, expected, what) {
  assert.equal(actual.rate, expected.rate, `${what}: rate`);
  assert.equal(actual.channels.length, expected.channels.length, `${what}: channels`);
  actual.channels.forEach((a, c) => {
    const e = expected.channels[c];
    assert.equal(a.length, e.length, `${what}: length of channel ${c}`);
    const bitsA = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
    const bitsE = new Uint8Array(e.buffer, e.byteOffset, e.byteLength);
    if (Buffer.compare(bitsA, bitsE) !== 0) {
      const i = a.findIndex((x, k) => !Object.is(x, e[k]));
      assert.fail(`${what}: channel ${c} sample ${i}: wasm ${a[i]}, native ${e[i]}`);
    }
  });
}

const base = defaultOptions(lib);
const OPTION_CASES = [
  { name: 'defaults', ...base },
  { name: 'rule lag1, plain', ...base, mode: 'rule', noiseShaping: false },
  { name: 'rule lag1, noise shaping', ...base, mode: 'rule', noiseShaping: true },
  { name: 'rule pitch, plain', ...base, mode: 'rule', rule: 'pitch', noiseShaping: false },
  { name: 'denoise pitch, limit 12 dB, strength 1.5', ...base, rule: 'pitch', attenuationLimit: 12, strength: 1.5 },
];

// The demo recording (4 s at 16 kHz, clicks and white noise: long enough
// for the noise estimate to fill its window) and sox's conversions of it.
const demo = path.join(scratch, 'demo.wav');
execFileSync(path.join(nativeBuild, 'tools/make_demo_input'), [demo]);
const sox = (format, effects, name) => {
  const out = path.join(scratch, name);
  execFileSync('sox', [demo, ...format, out, ...effects]);
  return out;
};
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
    for (const o of OPTION_CASES) assertSame(viaWasm(file, o), viaTool(file, o), `${path.basename(file)}, ${o.name}`);
  }
});

test('other sample types: the float path gives the native float path\'s bits', () => {
  const files = [...generated.float, ...seedFiles.filter((f) => readWav(bytesOf(f)).kind === 'float')];
  for (const file of files) {
    for (const o of OPTION_CASES) {
      assertSame(viaWasm(file, o), viaTool(file, o, ['--subtype', 'FLOAT']), `${path.basename(file)}, ${o.name}`);
    }
  }
});

test('the tool\'s defaults are the page\'s', () => {
  // zerophase -q with no options against the page's defaultOptions.
  const out = path.join(scratch, 'defaults.wav');
  execFileSync(tool, ['-q', '-f', '-o', out, demo]);
  assertSame(viaWasm(demo, base), readWav(bytesOf(out)), 'defaults');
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

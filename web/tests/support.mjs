// What both web tests share: the builds they compare (ZP_NATIVE_BUILD, the
// native build folder; ZP_WEB_SITE, the built page), a scratch folder
// removed at exit, the demo input and sox's conversions of it, the native
// tool run with the page's options, and the sample-for-sample comparison.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { readWav } from '../site/wav.js';

export const nativeBuild = process.env.ZP_NATIVE_BUILD;
export const site = process.env.ZP_WEB_SITE;
assert.ok(nativeBuild && site, 'set ZP_NATIVE_BUILD and ZP_WEB_SITE');

export const scratch = mkdtempSync(path.join(tmpdir(), 'zp-web-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

// A file's bytes as an ArrayBuffer of their own (a small Buffer may be a
// view into a shared pool).
export function bytesOf(file) {
  const b = readFileSync(file);
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength);
}

// The demo recording: 4 s at 16 kHz, voiced syllables, clicks, white noise
// (long enough for the noise estimate to fill its window).
export const demo = path.join(scratch, 'demo.wav');
execFileSync(path.join(nativeBuild, 'tools/make_demo_input'), [demo]);

// sox's conversion of input (the demo) to scratch/name: format options,
// then effects.
export function sox(format, effects, name, input = demo) {
  const out = path.join(scratch, name);
  execFileSync('sox', [input, ...format, out, ...effects]);
  return out;
}

// The native zerophase tool on file with the page's options (null: none,
// the tool's defaults; extra: more flags); its output read back.
export function viaTool(file, o, extra = []) {
  const out = path.join(scratch, `tool_${path.basename(file)}.wav`);
  const flags = o ? ['-m', o.mode, '-r', o.rule, '-n', o.noiseShaping ? 'on' : 'off',
                     `--attenuation-limit=${o.attenuationLimit}`, `--strength=${o.strength}`] : [];
  execFileSync(path.join(nativeBuild, 'programs/zerophase'), ['-q', '-f', ...flags, ...extra, '-o', out, file]);
  return readWav(bytesOf(out));
}

// The same rate, sample type, channels and bits; the first differing
// sample named.
export function assertSameSamples(actual, expected, what) {
  assert.equal(actual.rate, expected.rate, `${what}: rate`);
  assert.equal(actual.kind, expected.kind, `${what}: sample type`);
  assert.equal(actual.channels.length, expected.channels.length, `${what}: channels`);
  actual.channels.forEach((a, c) => {
    const e = expected.channels[c];
    assert.equal(a.length, e.length, `${what}: length of channel ${c}`);
    const i = a.findIndex((x, k) => !Object.is(x, e[k]));
    assert.equal(i, -1, `${what}: channel ${c} sample ${i}: web ${a[i]}, native ${e[i]}`);
  });
}

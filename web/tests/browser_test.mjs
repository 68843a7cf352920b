// The page in a real browser: headless Chromium (the system's, driven by
// playwright-core) opens it from a local static server, cleans files through
// the file input and downloads the results, which must be the native
// zerophase tool's with the same options; then runs the microphone path on
// Chromium's fake capture device, fed clicks in noise, which must
// come out reduced (and unchanged in bypass). No request may leave
// localhost.
//
// Environment: as support.mjs says; and ZP_WEB_SCREENSHOTS, a folder:
// screenshots of the page are written there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { chromium } from 'playwright-core';
import { readWav, toInt16, writeWav } from '../site/wav.js';
import { assertSameSamples, bytesOf, demo, scratch, site, sox, viaTool } from './support.mjs';

const shots = process.env.ZP_WEB_SCREENSHOTS;

// The microphone's fake capture, at the capture device's rate (Chromium's
// fake device runs at CAPTURE_RATE), so that its clicks reach the page as
// clicks, not resampled: 4 s of white noise (-38.8 dBFS RMS), a 220 Hz tone
// at 0.2 in every other half second, and eight one-sample clicks of 0.8.
const CAPTURE_RATE = 44100;
const capture = path.join(scratch, 'capture.wav');
{
  const n = 4 * CAPTURE_RATE;
  const x = new Float32Array(n);
  let seed = 1;
  const noise = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32) * 2 - 1;
  for (let i = 0; i < n; ++i) {
    const on = Math.floor((2 * i) / CAPTURE_RATE) % 2;
    x[i] = 0.02 * noise() + on * 0.2 * Math.sin((2 * Math.PI * 220 * i) / CAPTURE_RATE);
  }
  for (let k = 0; k < 8; ++k) x[Math.floor(((k + 0.3) * CAPTURE_RATE) / 2)] += 0.8;
  writeFileSync(capture, Buffer.from(writeWav([toInt16(x)], CAPTURE_RATE)));
}

// The site as a plain static host serves it, every request noted.
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const served = [];
const server = createServer((req, res) => {
  served.push(req.url);
  const name = path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '') ||
               'index.html';
  try {
    const body = readFileSync(path.join(site, name));
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(name)] ?? 'application/octet-stream' });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});

let browser;
let context;
let page;
let origin;
const requests = [];

// The chromium on PATH, as users' machines may have it elsewhere.
const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run', '--disable-quic', '--use-fake-device-for-media-stream',
           `--use-file-for-fake-audio-capture=${capture}`, '--autoplay-policy=no-user-gesture-required'],
  });
  context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
  await context.grantPermissions(['microphone'], { origin });
  context.on('request', (r) => requests.push(r.url()));
  // What the page's security policy stopped before it became a request.
  await context.addInitScript(() => {
    window.blocked = [];
    document.addEventListener('securitypolicyviolation', (e) => window.blocked.push(e.blockedURI));
  });
  page = await context.newPage();
  page.on('pageerror', (e) => assert.fail(`the page threw: ${e.message}`));
  await page.goto(`${origin}/`);
  await page.waitForSelector('body[data-ready=true]', { timeout: 20000 });
});

after(async () => {
  await browser?.close();
  server.close();
});

// The options as the page starts with them (the controls' values are the
// library's defaults).
let defaults;
async function pageDefaults() {
  defaults ??= await page.evaluate(() => ({
    mode: 'denoise', rule: 'lag1', noiseShaping: true,
    attenuationLimit: Number(document.getElementById('attenuationLimit').value),
    strength: Number(document.getElementById('strength').value),
  }));
  return defaults;
}

// Sets the page's options, as a user would with the keyboard or the mouse.
async function setOptions({ mode, rule, noiseShaping, attenuationLimit, strength }) {
  await page.check(`input[name=mode][value=${mode}]`);
  await page.check(`input[name=rule][value=${rule}]`);
  await page.setChecked('input[name=noiseShaping]', noiseShaping);
  await page.fill('#attenuationLimit', String(attenuationLimit));
  await page.fill('#strength', String(strength));
}

// The file through the page, downloaded as format; returns the WAV read back
// and the page's status line (with its speed in multiples of real time).
async function throughPage(file, format) {
  await page.setInputFiles('#file', file);
  const name = path.basename(file);
  await page.waitForFunction((n) => {
    const s = document.getElementById('file-status');
    return s.textContent.startsWith(`${n}:`) && (s.dataset.speed || s.textContent.includes('cannot'));
  }, name, { timeout: 30000 });
  const status = await page.textContent('#file-status');
  assert.match(status, /real time/, status);
  await page.selectOption('#format', format);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), name.replace(/\.[^.]*$/, '.zp.wav'));
  const saved = path.join(scratch, `page_${name}.wav`);
  await download.saveAs(saved);
  return { wav: readWav(bytesOf(saved)), status };
}

test('a file opened in the page downloads as the native tool\'s output', async () => {
  const base = await pageDefaults();
  const float48k = sox(['-e', 'float', '-b', '32'], ['rate', '48000', 'remix', '1', '1v-0.6'], 'float_48k.wav');
  // FLAC is decoded by the browser at the file's own rate, and its 16-bit
  // samples recovered from the browser's floats: the tool's int16 path.
  const flac = sox(['-b', '16'], ['rate', '44100'], 'speech_44k.flac');
  const cases = [
    { file: demo, options: base, format: 'int16', subtype: 'PCM_16' },
    { file: sox(['-b', '16'], ['rate', '22050', 'remix', '1', '1v0.5'], 'stereo_22k.wav'),
      options: { ...base, mode: 'rule', rule: 'pitch', noiseShaping: false }, format: 'int16', subtype: 'PCM_16' },
    { file: float48k, options: { ...base, attenuationLimit: 12, strength: 1.5 }, format: 'float', subtype: 'FLOAT' },
    { file: flac, options: { ...base, mode: 'rule', noiseShaping: true }, format: 'int16', subtype: 'PCM_16' },
  ];
  for (const c of cases) {
    await setOptions(c.options);
    const { wav, status } = await throughPage(c.file, c.format);
    const expected = viaTool(c.file, c.options, ['--format', 'wav', '--subtype', c.subtype]);
    assertSameSamples(wav, expected, path.basename(c.file));
    console.log(`# ${status}`);
    if (shots && c.file === demo) await page.screenshot({ path: path.join(shots, 'web-page.png'), fullPage: true });
  }
});

test('compressed formats are decoded at their own rate, not the sound card\'s', async () => {
  // Written by ffmpeg from the demo input; the download keeps the rate.
  for (const [extension, rate] of [['mp3', 22050], ['ogg', 32000], ['opus', 48000], ['m4a', 44100], ['flac', 96000]]) {
    const file = path.join(scratch, `speech_${rate}.${extension}`);
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-i', demo, '-ar', String(rate), file]);
    const { wav, status } = await throughPage(file, 'float');
    assert.match(status, new RegExp(`decoded by the browser at ${rate} Hz`), status);
    assert.equal(wav.rate, rate, `${extension}: the download's rate`);
    assert.ok(Math.abs(wav.channels[0].length / rate - 4) < 0.1, `${extension}: about 4 s`);
  }
});

test('a file dropped on the page is opened as one chosen', async () => {
  const bytes = [...new Uint8Array(bytesOf(demo))];
  const transfer = await page.evaluateHandle((b) => {
    const t = new DataTransfer();
    t.items.add(new File([new Uint8Array(b)], 'dropped.wav', { type: 'audio/wav' }));
    return t;
  }, bytes);
  await page.dispatchEvent('#drop', 'drop', { dataTransfer: transfer });
  await page.waitForFunction(() => document.getElementById('file-status').textContent.startsWith('dropped.wav: '));
  assert.match(await page.textContent('#file-status'), /dropped\.wav: 1 ch, 16000 Hz, 4\.00 s .*real time/);
});

test('playback switches between the original and the cleaned at the same position', async () => {
  const position = async () => Number(await page.inputValue('#position'));
  await page.check('input[name=listen][value=cleaned]');
  await page.click('#play');
  await page.waitForFunction(() => Number(document.getElementById('position').value) > 0.5);
  const before = await position();
  await page.check('input[name=listen][value=original]');
  const after = await position();
  assert.ok(after >= before && after < before + 0.5, `the switch keeps the position: ${before} s, then ${after} s`);
  await page.waitForFunction((t) => Number(document.getElementById('position').value) > t + 0.2, after);
  assert.equal(await page.textContent('#play'), 'Pause');
  await page.click('#play');
  const paused = await position();
  await page.waitForTimeout(300);
  assert.equal(await position(), paused, 'paused, the position stays');
  assert.equal(await page.textContent('#play'), 'Play');
});

// The largest peak each meter saw over one loop of the capture file (4 s,
// all eight clicks), after the processor has settled.
async function peaksOverOneLoop() {
  await page.evaluate(() => {
    for (const id of ['meter-in', 'meter-out']) delete document.getElementById(id).dataset.maxPeak;
  });
  await page.waitForTimeout(4500);
  return page.evaluate(() => ['meter-in', 'meter-out'].map(
    (id) => Number(document.getElementById(id).dataset.maxPeak)));
}

test('the microphone path reduces the capture\'s clicks, bypass passes them, a mode takes over live', async () => {
  await setOptions({ ...(await pageDefaults()), mode: 'rule', noiseShaping: false });
  await page.setChecked('#monitor', false);
  await page.click('#mic');
  await page.waitForFunction(() => document.getElementById('mic-status').dataset.latencyMs, null, { timeout: 10000 });
  const status = await page.textContent('#mic-status');
  console.log(`# ${status}`);
  assert.match(status, /the library \d+\.\d ms \(\d+ samples\)/);
  assert.match(status, new RegExp(`Running at ${CAPTURE_RATE} Hz`), 'the capture reaches the library at its own rate');
  await page.waitForTimeout(1000);
  const [inPeak, outPeak] = await peaksOverOneLoop();
  console.log(`# microphone: clicks' peak ${inPeak.toFixed(3)} in, ${outPeak.toFixed(3)} out`);
  assert.ok(inPeak > 0.3, `the fake capture's clicks reach the page (peak ${inPeak})`);
  assert.ok(outPeak < inPeak / 3, `processed, the clicks come out reduced: peak ${outPeak} from ${inPeak}`);

  await page.check('#bypass');
  await page.waitForTimeout(500);
  const [inBypass, outBypass] = await peaksOverOneLoop();
  console.log(`# microphone in bypass: peak ${inBypass.toFixed(3)} in, ${outBypass.toFixed(3)} out`);
  assert.ok(Math.abs(outBypass - inBypass) < 0.01 * inBypass, `bypass passes the input: ${outBypass} from ${inBypass}`);
  if (shots) await page.locator('section', { has: page.locator('#mic') }).screenshot({ path: path.join(shots, 'web-microphone.png') });

  // The mode changed while it runs: the worklet makes a new processor,
  // whose suppressor settles on the noise over its first seconds (a click
  // then comes out less reduced), so the loop is measured after them.
  await page.uncheck('#bypass');
  await page.check('input[name=mode][value=denoise]');
  await page.waitForTimeout(3000);
  const [inDenoise, outDenoise] = await peaksOverOneLoop();
  console.log(`# microphone in denoise mode: peak ${inDenoise.toFixed(3)} in, ${outDenoise.toFixed(3)} out`);
  assert.ok(outDenoise < 0.6 * inDenoise, `denoise mode, live: peak ${outDenoise} from ${inDenoise}`);
  await page.click('#mic');
});

test('every control is named for a screen reader and reached by the keyboard', async () => {
  // Each control's key: its id, or its radio group's name (Tab stops once
  // in a group, arrows move inside it); and whether it has a name.
  const controls = await page.evaluate(() => [...document.querySelectorAll('input, select, button, a[href]')]
    .filter((e) => e.offsetParent !== null && !e.disabled)
    .map((e) => ({
      key: e.type === 'radio' ? `radio:${e.name}` : e.id || e.textContent.trim(),
      named: e.labels?.length > 0 || !!e.getAttribute('aria-label') || e.textContent.trim() !== '',
    })));
  assert.deepEqual(controls.filter((c) => !c.named).map((c) => c.key), []);
  const reached = new Set();
  await page.focus('body');
  for (let i = 0; i < 3 * controls.length; ++i) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => {
      const e = document.activeElement;
      return e.type === 'radio' ? `radio:${e.name}` : e.id || e.textContent.trim();
    }));
  }
  const keys = [...new Set(controls.map((c) => c.key))].filter((k) => k !== 'Skip to the controls');
  assert.deepEqual(keys.filter((k) => !reached.has(k)), []);
});

test('a file that is not audio is refused with its reason', async () => {
  const bad = path.join(scratch, 'notes.wav');
  writeFileSync(bad, 'RIFF....WAVEfmt this is not a recording');
  await page.setInputFiles('#file', bad);
  await page.waitForFunction(() => document.getElementById('file-status').textContent.startsWith('notes.wav: '));
  assert.match(await page.textContent('#file-status'), /notes\.wav: this WAV file cannot be read: there is no data chunk/);
  const text = path.join(scratch, 'notes.txt');
  writeFileSync(text, 'no sound here');
  await page.setInputFiles('#file', text);
  await page.waitForFunction(() => document.getElementById('file-status').textContent.startsWith('notes.txt: '));
  assert.match(await page.textContent('#file-status'), /notes\.txt: this browser cannot decode the file/);
});

test('the page asked for nothing but its own files', async () => {
  assert.deepEqual(await page.evaluate(() => window.blocked), []);
  const off = requests.filter((u) => !u.startsWith(`${origin}/`) && !u.startsWith('blob:') && !u.startsWith('data:'));
  assert.deepEqual(off, []);
  const files = new Set(served.map((u) => u.split('?')[0]));
  for (const f of ['/', '/app.js', '/worker.js', '/worklet.js', '/zerophase.wasm']) assert.ok(files.has(f), `${f} served`);
});

// The library in WebAssembly, for the page's worker, its audio worklet and
// the tests under node: loading zerophase.wasm, one processor per channel,
// and the zerophase tool's loop over a whole recording (latency taken out,
// tail flushed, so the result is in step with the input and as long).
//
// Typical usage: const lib = loadLibrary(new WebAssembly.Module(bytes));
//                const out = processRecording(lib, [samples], 48000, defaultOptions(lib));

export const RULES = { lag1: 0, pitch: 1 };
export const MODES = { rule: 0, denoise: 1 };

// Samples handed to the module per call: the buffer each processor owns.
export const BLOCK = 4096;

// A compiled zerophase.wasm instantiated, its constructors run. The module
// imports only the memory-growth notice (nothing to do: views are made anew
// after every call); any other import it names fails loudly if called.
export function loadLibrary(module) {
  const imports = {};
  for (const { module: space, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') continue;
    imports[space] ??= {};
    imports[space][name] = name === 'emscripten_notify_memory_growth'
      ? () => {}
      : () => { throw new Error(`zerophase.wasm called ${space}.${name}`); };
  }
  const instance = new WebAssembly.Instance(module, imports);
  const e = instance.exports;
  e._initialize();
  return {
    exports: e,
    version: readString(e, e.zp_version()),
    limits: {
      attenuationLimit: { value: e.zp_web_default_attenuation_limit(),
                          min: e.zp_web_min_attenuation_limit(), max: e.zp_web_max_attenuation_limit() },
      strength: { value: e.zp_web_default_strength(),
                  min: e.zp_web_min_strength(), max: e.zp_web_max_strength() },
      sampleRate: { min: e.zp_web_min_sample_rate(), max: e.zp_web_max_sample_rate() },
    },
  };
}

// The zerophase tool's defaults: mode denoise, rule lag1, noise shaping on,
// the library's default attenuation limit and strength.
export function defaultOptions(lib) {
  return { mode: 'denoise', rule: 'lag1', noiseShaping: true,
           attenuationLimit: lib.limits.attenuationLimit.value, strength: lib.limits.strength.value };
}

// A NUL-terminated ASCII string in the module's memory.
function readString(e, pointer) {
  const bytes = new Uint8Array(e.memory.buffer, pointer);
  let s = '';
  for (let i = 0; bytes[i] !== 0; ++i) s += String.fromCharCode(bytes[i]);
  return s;
}

// One mono stream through one library processor.
export class Processor {
  // rate in Hz; options as defaultOptions gives. Throws with the library's
  // reason (zp_strerror) when the processor cannot be made.
  constructor(lib, rate, options) {
    const e = lib.exports;
    this.e = e;
    if (!(options.rule in RULES)) throw new Error(`unknown rule "${options.rule}"`);
    if (!(options.mode in MODES)) throw new Error(`unknown mode "${options.mode}"`);
    const error = e.malloc(4);
    this.p = e.zp_create_with(rate, RULES[options.rule], MODES[options.mode], error);
    const code = new Int32Array(e.memory.buffer, error, 1)[0];
    e.free(error);
    if (!this.p) throw new Error(`${rate} Hz: ${readString(e, e.zp_strerror(code))}`);
    this.configure(options);
    this.buffer = e.malloc(BLOCK * 4);
    if (!this.buffer) {
      this.destroy();
      throw new Error('out of memory');
    }
  }

  // The controls a running processor takes: noise shaping, the
  // attenuation limit and the strength (the mode and the rule are its own).
  configure({ noiseShaping, attenuationLimit, strength }) {
    this.e.zp_set_noise_shaping(this.p, noiseShaping ? 1 : 0);
    this.e.zp_set_attenuation_limit(this.p, attenuationLimit);
    this.e.zp_set_strength(this.p, strength);
  }

  // The delay of the output behind the input, in samples (zp_latency).
  get latency() { return this.e.zp_latency(this.p); }

  setBypass(on) { this.e.zp_set_bypass(this.p, on ? 1 : 0); }

  // Processes input into output (typed arrays of one kind, Int16Array for
  // the 16-bit path or Float32Array for the float path; the same length;
  // they may be the same array), in pieces of BLOCK.
  process(input, output) {
    const int16 = input instanceof Int16Array;
    const run = int16 ? this.e.zp_process_int16 : this.e.zp_process_float;
    const View = int16 ? Int16Array : Float32Array;
    for (let at = 0; at < input.length; at += BLOCK) {
      const n = Math.min(BLOCK, input.length - at);
      new View(this.e.memory.buffer, this.buffer, n).set(input.subarray(at, at + n));
      run(this.p, this.buffer, this.buffer, n);
      output.set(new View(this.e.memory.buffer, this.buffer, n), at);
    }
  }

  destroy() {
    if (this.buffer) this.e.free(this.buffer);
    this.e.zp_destroy(this.p);
    this.p = 0;
    this.buffer = 0;
  }
}

// A whole recording, one typed array per channel (all Int16Array or all
// Float32Array, of one length), processed as the zerophase tool does: each
// channel by its own processor, the first zp_latency output samples dropped
// and as many samples of silence pushed in after the end. Returns the
// channels of the result, of the input's type and length. progress(fraction)
// is called after each block.
export function processRecording(lib, channels, rate, options, progress = () => {}) {
  const processors = [];
  try {
    for (let c = 0; c < channels.length; ++c) processors.push(new Processor(lib, rate, options));
    const length = channels[0].length;
    const latency = processors[0].latency;
    const View = channels[0].constructor;
    const outputs = channels.map(() => new View(length));
    const input = new View(BLOCK);
    const output = new View(BLOCK);
    // Input position `at` of length + latency; output sample i of the
    // stream is sample i - latency of the result.
    for (let at = 0; at < length + latency; at += BLOCK) {
      const n = Math.min(BLOCK, length + latency - at);
      const real = Math.max(0, Math.min(n, length - at));
      for (let c = 0; c < channels.length; ++c) {
        input.set(channels[c].subarray(at, at + real));
        input.fill(0, real, n);
        processors[c].process(input.subarray(0, n), output.subarray(0, n));
        const first = Math.max(0, latency - at);
        if (first < n) outputs[c].set(output.subarray(first, n), at + first - latency);
      }
      progress(Math.min(1, (at + n) / (length + latency)));
    }
    return outputs;
  } finally {
    for (const p of processors) p.destroy();
  }
}

// The microphone's processing on the audio thread: one library processor at
// the context's rate on the input (mixed to mono), 128 samples a call, with
// the library's clean bypass; every 100 ms the input's and the output's peak
// and RMS levels go to the page.
//
// processorOptions: { wasm (the module's bytes), options }. Messages in:
// { bypass }, { options }. Out: { type: 'ready', latency } (samples),
// { type: 'levels', input: [peak, rms], output: [peak, rms] },
// { type: 'error', message }.
import { loadLibrary, Processor } from './zerophase.js';

class ZerophaseProcessor extends AudioWorkletProcessor {
  constructor({ processorOptions: { wasm, options } }) {
    super();
    this.lib = loadLibrary(new WebAssembly.Module(wasm));
    this.bypass = false;
    this.input = new Float32Array(128);
    this.levels = { inPeak: 0, inSquares: 0, outPeak: 0, outSquares: 0, count: 0 };
    this.reportEvery = Math.round(sampleRate / 10);
    this.configure(options);
    this.port.onmessage = ({ data }) => {
      if ('bypass' in data) {
        this.bypass = data.bypass;
        this.processor?.setBypass(this.bypass);
      }
      if ('options' in data) this.configure(data.options);
    };
  }

  // A new processor when the mode or the rule changes (the choice of a
  // click, not of a sample); the controls are set on the running one.
  configure(options) {
    try {
      if (!this.processor || options.mode !== this.options.mode || options.rule !== this.options.rule) {
        this.processor?.destroy();
        this.processor = null;
        this.processor = new Processor(this.lib, sampleRate, options);
        this.processor.setBypass(this.bypass);
        this.port.postMessage({ type: 'ready', latency: this.processor.latency });
      } else {
        this.processor.configure(options);
      }
      this.options = options;
    } catch (e) {
      this.port.postMessage({ type: 'error', message: e.message });
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const source = inputs[0][0];
    if (!out) return true;
    if (source) this.input.set(source.subarray(0, out.length));
    else this.input.fill(0);
    const input = this.input.subarray(0, out.length);
    if (this.processor) this.processor.process(input, out);
    else out.fill(0);
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    const l = this.levels;
    for (let i = 0; i < out.length; ++i) {
      const x = input[i], y = out[i];
      l.inPeak = Math.max(l.inPeak, Math.abs(x));
      l.outPeak = Math.max(l.outPeak, Math.abs(y));
      l.inSquares += x * x;
      l.outSquares += y * y;
    }
    l.count += out.length;
    if (l.count >= this.reportEvery) {
      this.port.postMessage({ type: 'levels', input: [l.inPeak, Math.sqrt(l.inSquares / l.count)],
                              output: [l.outPeak, Math.sqrt(l.outSquares / l.count)] });
      l.inPeak = l.inSquares = l.outPeak = l.outSquares = l.count = 0;
    }
    return true;
  }
}

registerProcessor('zerophase', ZerophaseProcessor);

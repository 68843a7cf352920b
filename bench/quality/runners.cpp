// The processors compared: the C library's denoise mode at its defaults (the
// tool's default) and its plain rules with and without noise shaping;
// SpeexDSP's preprocessor with its default denoiser on 20 ms frames of
// 16-bit samples; and RNNoise, the npm package's WebAssembly build run by
// node on 48 kHz audio (sox resamples other rates there and back).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "bench/quality/quality.h"
#include "bench/speex_suppressor.h"
#include "capi/zerophase.h"

namespace zpq {

namespace {

// Input rates must divide this exactly, since run_rnnoise converts sample counts by a whole
// factor.
constexpr int RNNOISE_RATE = 48000;

// The signal is followed by enough zeros to push its delayed tail out, then processed in one call.
// With 16000 samples and a latency of 320, 17344 go through and 17024 come back. Failure to create
// the processor throws with the library's message.
Signal run_library(const Signal& input, int rate, zp_rule rule, zp_mode mode, bool shaping,
                   const DenoiseSettings& denoise) {
  int error = ZP_OK;
  zp_processor* p = zp_create_with(rate, rule, mode, &error);
  if (p == nullptr) throw std::runtime_error(zp_strerror(error));
  zp_set_noise_shaping(p, shaping ? 1 : 0);
  zp_set_attenuation_limit(p, denoise.attenuation_limit_db);
  zp_set_strength(p, denoise.strength);
  const auto latency = static_cast<std::size_t>(zp_latency(p));
  std::vector<float> x(input.size() + latency + MAX_LAG, 0.0f);
  std::copy(input.begin(), input.end(), x.begin());
  // Input and output are the same buffer, so x holds the processed signal from here on.
  zp_process_float(p, x.data(), x.data(), x.size());
  zp_destroy(p);
  return Signal(x.begin() + static_cast<std::ptrdiff_t>(latency), x.end());
}

// One suppressor runs through the whole signal in frame order. Unlike run_library, nothing is
// shifted here, so any delay stays in the output for the lag search in score.
Signal run_speexdsp(const Signal& input, int rate) {
  zp::bench::SpeexSuppressor suppressor(rate);
  const auto frame = static_cast<std::size_t>(suppressor.frame_samples());
  const std::size_t length = input.size() + MAX_LAG;
  Signal y = input;
  // Rounds up to whole frames, since the suppressor takes only full ones. With 320-sample frames,
  // 17024 samples become 54 frames or 17280 samples, and the excess is cut off after the loop.
  y.resize((length + frame - 1) / frame * frame, 0.0);
  std::vector<spx_int16_t> block(frame);
  for (std::size_t start = 0; start < y.size(); start += frame) {
    for (std::size_t i = 0; i < frame; ++i) {
      // An input of 1.0 scales to 32768, one more than 16 bits can hold, so the clamp keeps it
      // from overflowing in the cast.
      block[i] = static_cast<spx_int16_t>(std::clamp(std::round(y[start + i] * 32768.0), -32768.0, 32767.0));
    }
    suppressor.run(block.data());
    for (std::size_t i = 0; i < frame; ++i) y[start + i] = block[i] / 32768.0;
  }
  y.resize(length);
  return y;
}

bool shell(const std::string& command, std::string& error) {
  if (std::system(command.c_str()) == 0) return true;
  error = "failed: " + command;
  return false;
}

}  // namespace

// These names are also the keys processor_named matches, so changing one changes the names it
// accepts.
const char* processor_name(Processor processor) {
  switch (processor) {
    case Processor::denoise: return "denoise";
    case Processor::lag1: return "lag1";
    case Processor::lag1_shaped: return "lag1 shaped";
    case Processor::pitch: return "pitch";
    case Processor::pitch_shaped: return "pitch shaped";
    case Processor::speexdsp: return "SpeexDSP";
    case Processor::rnnoise: return "RNNoise";
  }
  return "?";
}

// Both sides are normalised, so "Lag1 Shaped" and "lag1_shaped" both match. Without a match,
// processor is left as it was.
bool processor_named(const std::string& name, Processor& processor) {
  const auto lower = [](std::string s) {
    // tolower is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char.
    for (char& c : s) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const Processor p : PROCESSORS) {
    if (lower(processor_name(p)) == lower(name)) {
      processor = p;
      return true;
    }
  }
  return false;
}

DenoiseSettings default_denoise_settings() { return {ZP_DEFAULT_ATTENUATION_LIMIT_DB, ZP_DEFAULT_STRENGTH}; }

// The settings go to every library mode, the plain rules included; SpeexDSP ignores them.
Signal run(Processor processor, const Signal& input, int rate, const DenoiseSettings& d) {
  switch (processor) {
    case Processor::denoise: return run_library(input, rate, ZP_RULE_LAG1, ZP_MODE_DENOISE, false, d);
    case Processor::lag1: return run_library(input, rate, ZP_RULE_LAG1, ZP_MODE_RULE, false, d);
    case Processor::lag1_shaped: return run_library(input, rate, ZP_RULE_LAG1, ZP_MODE_RULE, true, d);
    case Processor::pitch: return run_library(input, rate, ZP_RULE_PITCH, ZP_MODE_RULE, false, d);
    case Processor::pitch_shaped: return run_library(input, rate, ZP_RULE_PITCH, ZP_MODE_RULE, true, d);
    case Processor::speexdsp: return run_speexdsp(input, rate);
    case Processor::rnnoise: break;
  }
  throw std::logic_error("run: RNNoise runs through run_rnnoise");
}

// The inputs, each followed by MAX_LAG zeros, make one file; the zeros keep
// the resampler's filter from carrying one input into the next, and the node
// script starts a fresh RNNoise state at each input.
bool run_rnnoise(const std::vector<const Signal*>& inputs, int rate, std::vector<Signal>& outputs,
                 const std::string& rnnoise_dir, const std::string& work_prefix, double& seconds, std::string& error) {
  const std::string script = rnnoise_dir + "/rnnoise.mjs";
  if (!std::ifstream(script)) {
    error = "RNNoise is not installed (" + script + ")";
    return false;
  }
  // 16000 Hz passes with a factor of 3, while 44100 Hz leaves a remainder and is refused, as is
  // any rate above 48 kHz.
  if (RNNOISE_RATE % rate != 0) {
    error = "RNNoise: " + std::to_string(rate) + " Hz does not divide 48 kHz";
    return false;
  }
  const std::size_t factor = RNNOISE_RATE / rate;
  Signal all;
  std::string lengths;
  for (const Signal* x : inputs) {
    all.insert(all.end(), x->begin(), x->end());
    all.resize(all.size() + MAX_LAG, 0.0);
    // Lengths are counted at 48 kHz, padding included: 16000 samples at 16 kHz give (16000 + 1024)
    // * 3 = 51072.
    lengths += std::to_string((x->size() + MAX_LAG) * factor) + "\n";
  }
  const std::string& base = work_prefix;
  {
    // The enclosing block closes the stream, so the lengths are flushed to disk before node reads
    // them.
    std::ofstream f(base + "_lengths.txt");
    f << lengths;
    if (!f) {
      error = "cannot write " + base + "_lengths.txt";
      return false;
    }
  }
  if (!write_wav(base + "_in.wav", all, rate)) {
    error = "cannot write " + base + "_in.wav";
    return false;
  }
  // Raw files carry no header, so this one description serves as sox's output format on the way in
  // and its input format on the way back.
  const std::string raw = " -t raw -e signed-integer -b 16 -c 1 -r 48000 ";
  if (!shell("sox -V1 -D " + base + "_in.wav" + raw + base + "_in.raw rate -h", error)) return false;
  // The script's standard output becomes the time file, so it must begin with the number of
  // seconds.
  if (!shell("node " + script + " " + base + "_in.raw " + base + "_out.raw " + base + "_lengths.txt > " + base +
                 "_time.txt",
             error)) {
    return false;
  }
  if (!shell("sox -V1 -D" + raw + base + "_out.raw -b 16 " + base + "_out.wav rate -h " + std::to_string(rate), error)) {
    return false;
  }
  if (!(std::ifstream(base + "_time.txt") >> seconds)) {
    error = "RNNoise: no time in " + base + "_time.txt";
    return false;
  }
  Signal out;
  int out_rate = 0;
  // The outputs are cut out by sample offset alone, so a single sample gained or lost in
  // resampling would shift every later one.
  if (!read_wav(base + "_out.wav", out, out_rate) || out_rate != rate || out.size() != all.size()) {
    error = "RNNoise: " + base + "_out.wav is not the input's length at its rate";
    return false;
  }
  // Results are replaced only after every check has passed; a failed run leaves outputs untouched.
  outputs.clear();
  std::size_t at = 0;
  for (const Signal* x : inputs) {
    const std::size_t n = x->size() + MAX_LAG;
    // Inputs of 16000 and 8000 samples come from [0, 17024) and [17024, 26048), each with its
    // padding.
    outputs.emplace_back(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return true;
}

}  // namespace zpq

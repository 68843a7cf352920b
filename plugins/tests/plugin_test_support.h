// What the plugin tests share: a speech-like test signal and the library's
// float result as the reference; 16-bit WAV files, fresh folders and running
// a host's command line are tools/test_support.h's. A test that needs a host
// program asks ZP_REQUIRE_TOOL first (tools/test_support.h): missing, it is
// skipped, except under CI, where it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "capi/processor_settings.h"
#include "tools/test_signals.h"
#include "tools/test_support.h"

namespace zp::plugin_test {

using Samples = std::vector<std::int16_t>;

inline constexpr int LATENCY = 512;  // samples, what both plugins report

// The suites' speech-like signal (tools/test_signals.h), `seconds` long, as
// 16-bit samples; `seed` picks the syllables and the noise.
inline Samples speech_like(int rate, double seconds, std::uint64_t seed = 1) {
  return test_signals::speech_like_16(rate, static_cast<std::size_t>(seconds * rate), seed);
}

// 16-bit WAV files in and out (read with the project's own header reader).
using Wav = test_support::Wav16;
using test_support::read_wav;
using test_support::write_wav;

// What a plugin is set to: its processor's rule and mode, and its controls
// (a new processor's defaults: a rule plugin with its toggles off).
using Setting = ::zp::ProcessorSettings;

// The library's float result on the 16-bit input (s / 32768, as the hosts
// convert), followed by `tail` zeros, which hosts that flush the latency feed.
inline std::vector<float> library_result(const Samples& input, int rate, const Setting& setting, int tail) {
  std::vector<float> x(input.size() + static_cast<std::size_t>(tail), 0.0f);
  for (std::size_t n = 0; n < input.size(); ++n) x[n] = static_cast<float>(input[n] / 32768.0);
  const Processor p = make_processor(rate, setting, nullptr);
  EXPECT_NE(p, nullptr);
  std::vector<float> y(x.size());
  zp_process_float(p.get(), x.data(), y.data(), x.size());
  return y;
}
// zp_latency of a processor made with the setting at the rate: the rule
// plugins' LATENCY, the denoise plugins' what the rate asks.
inline int library_latency(int rate, const Setting& setting) {
  zp_processor* p = zp_create_with(rate, setting.rule, setting.mode, nullptr);
  EXPECT_NE(p, nullptr);
  const int latency = p != nullptr ? zp_latency(p) : LATENCY;
  zp_destroy(p);
  return latency;
}
inline std::vector<float> library_result(const Samples& input, int rate, zp_rule rule, int tail,
                                         bool noise_shaping = false) {
  return library_result(input, rate, Setting{.rule = rule, .noise_shaping = noise_shaping}, tail);
}

// A second channel for stereo tests, unlike the first: other syllables and
// noise, at two thirds of the level.
inline Samples right_channel(const Samples& left, int rate) {
  Samples right = speech_like(rate, static_cast<double>(left.size()) / rate, 2);
  right.resize(left.size(), 0);
  for (std::int16_t& s : right) s = static_cast<std::int16_t>(s * 2 / 3);
  return right;
}

// Runs a shell command line (test_support::shell), its standard error
// folded into the output (`out`).
using test_support::RunResult;
inline RunResult run(const std::string& command) { return test_support::shell(command + " 2>&1"); }

// A fresh folder for one test's files, removed afterwards.
using ::zp::test_support::TempDir;

}  // namespace zp::plugin_test

// What the plugin tests share: a speech-like test signal and the library's
// float result as the reference; 16-bit WAV files, fresh folders and running
// a host's command line are tools/test_support.h's. A test that needs a host
// program asks ZP_REQUIRE_TOOL first (tools/test_support.h): missing, it is
// skipped, except under CI, where it fails.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "capi/processor_settings.h"
#include "tools/test_support.h"

namespace zp::plugin_test {

using Samples = std::vector<std::int16_t>;

inline constexpr int LATENCY = 512;  // samples, what both plugins report

// Speech-like and known sample for sample: harmonics with a 1/k slope on a
// pitch gliding between 110 and 250 Hz, under a syllable envelope of about
// 4 Hz with pauses, over white noise and two clicks. Peaks stay near 0.35
// of full scale, so no host clips it or the result.
inline Samples speech_like(int rate, double seconds) {
  const auto count = static_cast<std::size_t>(seconds * rate);
  Samples s(count);
  std::uint32_t noise_state = 12345;
  double phase = 0.0;
  for (std::size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / rate;
    const double f0 = 180.0 + 70.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
    phase += 2.0 * std::numbers::pi * f0 / rate;
    double voiced = 0.0;
    for (int k = 1; k * f0 < 0.45 * rate && k <= 30; ++k) voiced += std::sin(k * phase) / k;
    const double envelope = std::max(0.0, std::sin(2.0 * std::numbers::pi * 4.0 * t));
    noise_state = noise_state * 1664525U + 1013904223U;
    const double noise = (static_cast<double>(noise_state >> 8) / 16777216.0 - 0.5) * 0.04;
    double x = 0.15 * envelope * voiced + noise;
    if (n == count / 3 || n == 2 * count / 3) x += 0.3;
    s[n] = static_cast<std::int16_t>(std::lround(x * 32767.0));
  }
  return s;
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

// A second channel for stereo tests, unlike the first: the same kind of
// signal a fifth of a second on, at two thirds of the level.
inline Samples right_channel(const Samples& left, int rate) {
  const Samples longer = speech_like(rate, static_cast<double>(left.size()) / rate + 0.2);
  Samples right(left.size());
  for (std::size_t n = 0; n < right.size(); ++n) {
    right[n] = static_cast<std::int16_t>(longer[n + static_cast<std::size_t>(rate / 5)] * 2 / 3);
  }
  return right;
}

// Runs a shell command line (test_support::shell), its standard error
// folded into the output (`out`).
using test_support::RunResult;
inline RunResult run(const std::string& command) { return test_support::shell(command + " 2>&1"); }

// A fresh folder for one test's files, removed afterwards.
using ::zp::test_support::TempDir;

}  // namespace zp::plugin_test

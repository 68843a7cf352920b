// The denoise mode's output bits, pinned: the suppressor runs on the engine's
// magnitudes, and at high rates in its own long frame after the engine, in
// plain double arithmetic (its exponentials are written out in + - * /), so
// every platform, compiler and instruction set gives the same doubles at
// every rate, for both rules. The long frame gives its input back when it
// takes nothing away.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <algorithm>
#include <vector>

#include "frame/frame_processor.h"
#include "frame/long_frame_suppressor.h"
#include "tools/test_signals.h"

namespace zp {
namespace {

namespace ts = test_signals;

// FNV-1a over the bits of the doubles.
std::uint64_t bits_hash(const std::vector<double>& values) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const double v : values) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    for (int byte = 0; byte < 8; ++byte) h = (h ^ ((b >> (8 * byte)) & 0xFF)) * 1099511628211ULL;
  }
  return h;
}

// Coloured noise with a louder stretch and a click every 0.3 s: the noise
// estimate, the gain and the click gate all act. + - * / only.
std::vector<double> pinned_input(int rate, double seconds) {
  std::vector<double> input(static_cast<std::size_t>(seconds * rate));
  ts::Noise noise(11);
  double low = 0.0;
  const auto click_period = static_cast<std::size_t>(rate * 3 / 10);
  for (std::size_t n = 0; n < input.size(); ++n) {
    low = 0.95 * low + 0.05 * noise.next();
    const bool loud = n > input.size() / 3 && n < input.size() / 2;
    const double pulse = n % click_period == click_period / 2 ? 0.5 : 0.0;
    input[n] = (loud ? 0.4 : 0.1) * low + 0.005 * noise.next() + pulse;
  }
  return input;
}

struct Case {
  int rate;
  bool pitch;
  // As the library runs from 24 kHz on: the engine taking only clicks out
  // (whatever strength it is given), then the long frame.
  bool long_frame;
  std::uint64_t hash;
};

// (GCC on Linux, baseline, AVX2 and AVX-512, and MinGW-w64 under wine gave
// these values.) A change of the suppressor's arithmetic must update them on
// purpose.
TEST(DenoiseFrameTest, OutputBitsArePinnedOnEveryPlatform) {
  const Case cases[] = {
      {8000, false, false, 0xe55fc7b5e1911476ULL},
      {8000, true, false, 0x5b81b47751965aa4ULL},
      {16000, false, false, 0x64f1d504cfe41f79ULL},
      {16000, true, false, 0x1c1cf280441e6d2eULL},
      {48000, false, false, 0x9fc7d4ddbab46b4eULL},
      {48000, true, false, 0x5bd85aee2bc07f41ULL},
      {48000, false, true, 0x2068d9bfbb74411cULL},
      {48000, true, true, 0xcabfdd189511e218ULL},
  };
  for (const SimdPath path : SIMD_SETS) {
    if (!simd_path_available(path)) continue;
    for (const Case& c : cases) {
      const OriginRule rule = c.pitch ? offline_pitch_rule(c.rate) : OriginRule::adjacent();
      FrameProcessor frames(511, rule, path);
      frames.start_denoiser(c.rate, c.long_frame);
      frames.set_denoise_controls(25.0, 1.2);
      std::vector<double> out = pinned_input(c.rate, 3.0);
      frames.process_block(out.data(), out.data(), out.size());
      if (c.long_frame) {
        auto long_frame = std::make_unique<LongFrameSuppressor>(c.rate, 512, path);
        long_frame->set_controls(25.0, 1.2);
        long_frame->process_block(out.data(), out.data(), out.size());
      }
      const std::uint64_t h = bits_hash(out);
      const char* rule_name = c.pitch ? "pitch" : "lag1";
      const char* frame_name = c.long_frame ? ", long frame" : "";
      std::printf("%d %s%s: 0x%016llxULL\n", c.rate, rule_name, frame_name, static_cast<unsigned long long>(h));
      EXPECT_EQ(h, c.hash) << c.rate << " " << rule_name << frame_name << ", set " << static_cast<int>(path);
    }
  }
}

// With no attenuation the long frame's windows sum to 1: each output is the
// input LONG_FRAME_SIZE samples before, whatever the blocks it comes in.
TEST(DenoiseFrameTest, LongFrameTakingNothingAwayGivesTheInputBackLate) {
  const std::vector<double> input = pinned_input(48000, 1.0);
  std::vector<double> first;
  for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{1024}, std::size_t{5000}}) {
    SCOPED_TRACE(block);
    auto long_frame = std::make_unique<LongFrameSuppressor>(48000, 0);
    long_frame->set_controls(0.0, 1.0);
    std::vector<double> out = input;
    for (std::size_t at = 0; at < out.size(); at += block) {
      const std::size_t n = std::min(block, out.size() - at);
      long_frame->process_block(out.data() + at, out.data() + at, n);
    }
    for (std::size_t n = 0; n < out.size(); ++n) {
      const double want = n >= LONG_FRAME_SIZE ? input[n - LONG_FRAME_SIZE] : 0.0;
      ASSERT_NEAR(out[n], want, 1e-12) << "sample " << n;
    }
    if (first.empty()) first = out;
    EXPECT_EQ(bits_hash(out), bits_hash(first));
  }
}

}  // namespace
}  // namespace zp

// Noise shaping in the frame processor: the fast engine's shaping gives the
// 16-bit samples of the literal formulation; switched off it leaves no trace
// after two frames; and speech in steep (brown-like) noise comes out cleaner
// than with the flat rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "frame/frame_processor.h"
#include "frame/reference/frame_processor.h"
#include "frame/tests/test_programs.h"
#include "tools/test_signals.h"

namespace zp {
namespace {

namespace ts = test_signals;

constexpr double RATE = 16000.0;
constexpr double OUTPUT_FACTOR = 32767.0;  // the offline programs' and the library's

// Speech-like sound over leaky-integrated (brown-like) noise.
std::vector<double> speech_in_brown_noise(double seconds, bool with_speech) {
  std::vector<double> x = ts::speech_like(RATE, seconds, 3);
  ts::Noise white(9);
  double brown = 0.0;
  for (double& v : x) {
    brown = 0.995 * brown + 0.003 * white.next();
    v = ts::as_sample((with_speech ? v : 0.0) + brown);
  }
  return x;
}

TEST(NoiseShapingFrameTest, FastShapingGivesTheLiteralOnesSamples) {
  const std::vector<double> input = speech_in_brown_noise(20.0, true);
  for (const OriginRule rule : {OriginRule::adjacent(), LIVE_PITCH_RULE}) {
    auto workspace = std::make_unique<TransformWorkspace>();
    workspace->transform_init();
    auto reference = std::make_unique<ReferenceFrameProcessor>(*workspace, 511, rule);
    auto fast = std::make_unique<FrameProcessor>(511, rule);
    reference->set_noise_shaping(true, 16000);
    fast->set_noise_shaping(true, 16000);
    std::vector<double> got(input.size());
    fast->process_block(input.data(), got.data(), input.size());
    int worst = 0;
    std::size_t differing = 0;
    for (std::size_t n = 0; n < input.size(); ++n) {
      const int d = pcm_difference(to_pcm(got[n], OUTPUT_FACTOR),
                                   to_pcm(reference->push_sample(input[n]), OUTPUT_FACTOR));
      differing += d != 0;
      worst = std::max(worst, d);
    }
    std::printf("shaped %s: %zu of %zu 16-bit samples differ (largest %d LSB)\n",
                rule.kind == OriginRule::Kind::adjacent ? "lag1" : "pitch", differing, input.size(),
                worst);
    EXPECT_LE(worst, 1);
  }
}

// Until the estimate is first published (when its window is full: 7
// sub-windows of 23 frames at 16 kHz) the shape is flat, a power of two: the
// output is then the plain rule's bit for bit, as a flat noise must give.
TEST(NoiseShapingFrameTest, AFlatShapeGivesThePlainRuleBitForBit) {
  const std::vector<double> input = speech_in_brown_noise(3.0, true);
  for (const OriginRule rule : {OriginRule::adjacent(), LIVE_PITCH_RULE}) {
    auto plain = std::make_unique<FrameProcessor>(511, rule);
    auto shaped = std::make_unique<FrameProcessor>(511, rule);
    shaped->set_noise_shaping(true, 16000);
    const std::size_t flat_until = 7 * 23 * HOP_SIZE;  // outputs of frames 1..160
    for (std::size_t n = 0; n < flat_until; ++n) {
      ASSERT_EQ(shaped->push_sample(input[n]), plain->push_sample(input[n])) << "sample " << n;
    }
  }
}

// Once off, the frames are the plain rule's again: from two frames after the
// switch on, the output is the never-shaped processor's bit for bit.
TEST(NoiseShapingFrameTest, SwitchedOffItLeavesNoTraceAfterTwoFrames) {
  const std::vector<double> input = speech_in_brown_noise(8.0, true);
  auto plain = std::make_unique<FrameProcessor>(511, OriginRule::adjacent());
  auto switched = std::make_unique<FrameProcessor>(511, OriginRule::adjacent());
  switched->set_noise_shaping(true, 16000);
  const std::size_t off_at = 80000;
  bool differed = false;
  for (std::size_t n = 0; n < input.size(); ++n) {
    if (n == off_at) switched->set_noise_shaping(false, 16000);
    const double want = plain->push_sample(input[n]);
    const double got = switched->push_sample(input[n]);
    if (n < off_at) differed = differed || want != got;
    if (n >= off_at + 2 * FRAME_SIZE) {
      ASSERT_EQ(got, want) << "sample " << n;
    }
  }
  EXPECT_TRUE(differed);  // shaping did change the output while it was on
}

// SNR in dB of y, 512 samples late, against the clean speech, with the best
// gain, from `first` on.
double snr_db(const std::vector<double>& clean, const std::vector<double>& y, std::size_t first) {
  double sy = 0.0;
  double yy = 0.0;
  for (std::size_t n = first; n + FRAME_SIZE < y.size(); ++n) {
    sy += clean[n] * y[n + FRAME_SIZE];
    yy += y[n + FRAME_SIZE] * y[n + FRAME_SIZE];
  }
  const double g = sy / yy;
  double ss = 0.0;
  double ee = 0.0;
  for (std::size_t n = first; n + FRAME_SIZE < y.size(); ++n) {
    const double e = clean[n] - g * y[n + FRAME_SIZE];
    ss += clean[n] * clean[n];
    ee += e * e;
  }
  return 10.0 * std::log10(ss / ee);
}

// Speech-like sound in brown-like noise: the shaped rule's output is at least
// 1 dB closer to the clean sound than the flat rule's (measured after the
// estimate's first 3 s), for both rules.
TEST(NoiseShapingFrameTest, CleansSteepNoiseBetterThanTheFlatRule) {
  const std::vector<double> input = speech_in_brown_noise(20.0, true);
  const std::vector<double> noise = speech_in_brown_noise(20.0, false);
  std::vector<double> clean(input.size());
  for (std::size_t n = 0; n < input.size(); ++n) clean[n] = input[n] - noise[n];
  const auto first = static_cast<std::size_t>(3 * RATE);
  for (const OriginRule rule : {OriginRule::adjacent(), LIVE_PITCH_RULE}) {
    std::vector<double> plain(input.size());
    std::vector<double> shaped(input.size());
    auto p = std::make_unique<FrameProcessor>(511, rule);
    auto s = std::make_unique<FrameProcessor>(511, rule);
    s->set_noise_shaping(true, 16000);
    p->process_block(input.data(), plain.data(), input.size());
    s->process_block(input.data(), shaped.data(), input.size());
    const double plain_snr = snr_db(clean, plain, first);
    const double shaped_snr = snr_db(clean, shaped, first);
    std::printf("speech-like in brown-like noise, %s: flat rule %.1f dB, shaped %.1f dB SNR\n",
                rule.kind == OriginRule::Kind::adjacent ? "lag1" : "pitch", plain_snr, shaped_snr);
    EXPECT_GT(shaped_snr, plain_snr + 1.0);
  }
}

}  // namespace
}  // namespace zp

// The C API's edges, called as a C++ user would call zerophase.h: NULL
// processors, empty and in-place calls, pieces of any size, bypass switched
// mid-stream, every usual sample rate and the bad ones, reset, the float path
// against the int16 path, non-finite float input, 24-bit samples from their
// bytes against the float path, and processors on two threads. The offline programs themselves are compared in install_test.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "capi/pcm24_processing.h"
#include "capi/zerophase.h"
#include "frame/frame_processor.h"
#include "frame/long_frame_suppressor.h"
#include "spectral/sample_kernel.h"
#include "tools/test_signals.h"

namespace {

using Processor = std::unique_ptr<zp_processor, decltype(&zp_destroy)>;
using Samples = std::vector<std::int16_t>;
using Floats = std::vector<float>;

constexpr int RATE = 16000;
constexpr std::size_t LATENCY = 512;

Processor make(int rate, zp_rule rule) { return Processor(zp_create(rate, rule), &zp_destroy); }

// `count` samples of the speech-like test signal at `rate`.
Samples speech_like(std::size_t count, int rate, std::uint32_t seed = 1) {
  return zp::test_signals::speech_like_16(rate, count, seed);
}

Floats to_floats(const Samples& s) {
  Floats out(s.size());
  std::transform(s.begin(), s.end(), out.begin(),
                 [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
  return out;
}

// The whole input through one processor in pieces of `piece` samples.
template <typename T>
std::vector<T> run(zp_processor* p, const std::vector<T>& in, std::size_t piece) {
  std::vector<T> out(in.size());
  for (std::size_t done = 0; done < in.size(); done += piece) {
    const std::size_t n = std::min(piece, in.size() - done);
    if constexpr (std::is_same_v<T, float>) {
      zp_process_float(p, in.data() + done, out.data() + done, n);
    } else {
      zp_process_int16(p, in.data() + done, out.data() + done, n);
    }
  }
  return out;
}

template <typename T>
std::vector<T> run_fresh(int rate, zp_rule rule, const std::vector<T>& in,
                         std::size_t piece = SIZE_MAX) {
  const Processor p = make(rate, rule);
  return run(p.get(), in, std::min(piece, std::max<std::size_t>(in.size(), 1)));
}

// The offline programs' pipeline on the frame processor directly: window
// denominator 511, the pitch lags from rate/300 up to rate/100, input s/32768,
// output y x 32767 truncated toward zero and saturated to 16 bits.
Samples offline_reference(int rate, zp_rule rule, const Samples& in, bool noise_shaping = false) {
  const zp::OriginRule origin = rule == ZP_RULE_PITCH ? zp::offline_pitch_rule(rate)
                                                      : zp::OriginRule::adjacent();
  zp::FrameProcessor frames(511, origin);
  frames.set_noise_shaping(noise_shaping, rate);
  Samples out;
  for (const std::int16_t s : in) {
    const double y = std::trunc(frames.push_sample(s / 32768.0) * 32767.0);
    out.push_back(static_cast<std::int16_t>(std::clamp(y, -32768.0, 32767.0)));
  }
  return out;
}

const zp_rule RULES[] = {ZP_RULE_LAG1, ZP_RULE_PITCH};

// The denoise mode's pipeline on its stages directly, as offline_reference:
// the frame processor with the suppressor and, from 24 kHz on, the engine
// taking only clicks out and then the long frame, at the default controls.
Samples denoise_reference(int rate, const Samples& in) {
  const bool long_frame = rate >= zp::LONG_FRAME_FROM_RATE;
  std::vector<double> y(in.size());
  std::transform(in.begin(), in.end(), y.begin(), zp::to_input_sample);
  zp::FrameProcessor frames(511, zp::OriginRule::adjacent());
  frames.start_denoiser(rate, long_frame);
  frames.set_denoise_controls(ZP_DEFAULT_ATTENUATION_LIMIT_DB, ZP_DEFAULT_STRENGTH);
  frames.process_block(y.data(), y.data(), y.size());
  if (long_frame) {
    const auto stage = std::make_unique<zp::LongFrameSuppressor>(rate, LATENCY);
    stage->set_controls(ZP_DEFAULT_ATTENUATION_LIMIT_DB, ZP_DEFAULT_STRENGTH);
    stage->process_block(y.data(), y.data(), y.size());
  }
  Samples out(in.size());
  std::transform(y.begin(), y.end(), out.begin(), [](double v) { return zp::saturate_to_int16(v * 32767.0); });
  return out;
}

TEST(CapiTest, VersionAndLatency) {
  EXPECT_STREQ(zp_version(), ZP_EXPECTED_VERSION);
  const Processor p = make(RATE, ZP_RULE_LAG1);
  EXPECT_EQ(zp_latency(p.get()), 512);
  EXPECT_EQ(zp_latency(nullptr), 512);
}

TEST(CapiTest, NullProcessorDoesNothing) {
  Samples s = {1, 2, 3};
  Floats f = {0.5f, -0.5f, 0.25f};
  const Samples s_before = s;
  const Floats f_before = f;
  zp_process_int16(nullptr, s.data(), s.data(), s.size());
  zp_process_float(nullptr, f.data(), f.data(), f.size());
  zp_set_bypass(nullptr, 1);
  zp_set_noise_shaping(nullptr, 1);
  zp_reset(nullptr);
  zp_destroy(nullptr);
  EXPECT_EQ(s, s_before);
  EXPECT_EQ(f, f_before);
}

TEST(CapiTest, BadRatesGiveNullAndTheEdgeRatesWork) {
  for (const int rate : {0, -1, -16000, INT_MIN, ZP_MIN_SAMPLE_RATE - 1, ZP_MAX_SAMPLE_RATE + 1,
                         INT_MAX}) {
    for (const zp_rule rule : RULES) {
      EXPECT_EQ(zp_create(rate, rule), nullptr) << "rate " << rate;
    }
  }
  // Unknown rules are tested from C (header_c89_test.c): in C++ an enum
  // value outside the enumerators' range is itself undefined.
  for (const int rate : {ZP_MIN_SAMPLE_RATE, ZP_MAX_SAMPLE_RATE}) {
    for (const zp_rule rule : RULES) {
      const Processor p = make(rate, rule);
      ASSERT_NE(p, nullptr) << "rate " << rate;
      const Samples in = speech_like(2000, rate);
      EXPECT_EQ(run(p.get(), in, in.size()), offline_reference(rate, rule, in)) << "rate " << rate;
    }
  }
}

// zp_create_with says why it could not make a processor, and zp_strerror
// names every code; a processor made in ZP_MODE_RULE is zp_create's.
TEST(CapiTest, CreateWithReportsTheReason) {
  int error = 1;
  EXPECT_EQ(zp_create_with(ZP_MIN_SAMPLE_RATE - 1, ZP_RULE_LAG1, ZP_MODE_RULE, &error), nullptr);
  EXPECT_EQ(error, ZP_ERR_SAMPLE_RATE);
  EXPECT_EQ(zp_create_with(0, ZP_RULE_PITCH, ZP_MODE_DENOISE, nullptr), nullptr);
  for (const int code : {ZP_OK, ZP_ERR_SAMPLE_RATE, ZP_ERR_RULE, ZP_ERR_MODE, ZP_ERR_NO_MEMORY}) {
    EXPECT_STRNE(zp_strerror(code), zp_strerror(12345)) << "code " << code;
  }
  for (const zp_rule rule : RULES) {
    const Processor p(zp_create_with(16000, rule, ZP_MODE_RULE, &error), zp_destroy);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(error, ZP_OK);
    const Samples in = speech_like(3000, 16000);
    EXPECT_EQ(run(p.get(), in, in.size()), offline_reference(16000, rule, in));
  }
}

// Each usual rate, both rules: the offline programs' samples, the pitch range
// taken from the rate.
TEST(CapiTest, EveryUsualRateGivesTheOfflineSamples) {
  for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000}) {
    const Samples in = speech_like(static_cast<std::size_t>(rate) / 4, rate);
    for (const zp_rule rule : RULES) {
      EXPECT_EQ(run_fresh(rate, rule, in, 4096), offline_reference(rate, rule, in))
          << "rate " << rate << ", rule " << rule;
    }
  }
}

TEST(CapiTest, PiecesOfAnySizeGiveTheSamplesOfOneCall) {
  const Samples in = speech_like(30011, RATE);
  const Floats in_float = to_floats(in);
  for (const zp_rule rule : RULES) {
    const Samples whole = run_fresh(RATE, rule, in);
    const Floats whole_float = run_fresh(RATE, rule, in_float);
    for (const std::size_t piece : {1, 255, 256, 257, 10000}) {
      EXPECT_EQ(run_fresh(RATE, rule, in, piece), whole) << "int16, piece " << piece;
      EXPECT_EQ(run_fresh(RATE, rule, in_float, piece), whole_float) << "float, piece " << piece;
    }
  }
}

// The denoise mode, with and without the long frame: its stages' samples
// whatever the pieces, whether or not they fall on the stages' hops.
TEST(CapiTest, DenoisePiecesOfAnySizeGiveTheStagesSamples) {
  for (const int rate : {RATE, 48000}) {
    const Samples in = speech_like(static_cast<std::size_t>(rate) + 4099, rate);
    const Samples want = denoise_reference(rate, in);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{700}, std::size_t{1024}, std::size_t{8192}, in.size()}) {
      const Processor p(zp_create_with(rate, ZP_RULE_LAG1, ZP_MODE_DENOISE, nullptr), &zp_destroy);
      EXPECT_EQ(run(p.get(), in, piece), want) << rate << " Hz, piece " << piece;
    }
  }
}

TEST(CapiTest, InPlaceAndEmptyCallsChangeNothing) {
  const Samples in = speech_like(5000, RATE);
  const Floats in_float = to_floats(in);
  const Samples expected = run_fresh(RATE, ZP_RULE_PITCH, in);
  const Floats expected_float = run_fresh(RATE, ZP_RULE_PITCH, in_float);

  const Processor p = make(RATE, ZP_RULE_PITCH);
  const Processor q = make(RATE, ZP_RULE_PITCH);
  Samples buffer = in;
  Floats buffer_float = in_float;
  zp_process_int16(p.get(), nullptr, nullptr, 0);  // count 0 reads and writes nothing
  zp_process_float(q.get(), nullptr, nullptr, 0);
  zp_process_int16(p.get(), buffer.data(), buffer.data(), 1234);
  zp_process_float(q.get(), buffer_float.data(), buffer_float.data(), 1234);
  zp_process_int16(p.get(), buffer.data() + 1234, buffer.data() + 1234, 0);
  zp_process_int16(p.get(), buffer.data() + 1234, buffer.data() + 1234, in.size() - 1234);
  zp_process_float(q.get(), buffer_float.data() + 1234, buffer_float.data() + 1234,
                   in.size() - 1234);
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(buffer_float, expected_float);
}

// out[i] of a stream bypassed over [on, off), against the never-bypassed run:
// each stream exactly, but for the 5 ms after each switch (80 samples at 16
// kHz), where the output fades from one to the other with the weights
// (1 - cos(pi k / 80)) / 2, k = 1..79 (within the 16-bit truncation of the
// output and of the processed run it is compared with).
template <typename T>
void expect_bypassed_over(const std::vector<T>& in, const std::vector<T>& out,
                          const std::vector<T>& processed, std::size_t on, std::size_t off) {
  constexpr std::size_t FADE = 80;
  const double tolerance = std::is_same_v<T, float> ? 1e-6 : 2.0;  // both streams truncated
  for (std::size_t i = 0; i < in.size(); ++i) {
    const T delayed = i >= LATENCY ? in[i - LATENCY] : T{0};
    const bool fading_in = i >= on && i < on + FADE;
    if (fading_in || (i >= off && i < off + FADE)) {
      const std::size_t k = i - (fading_in ? on : off) + 1;
      const double w = 0.5 * (1.0 - std::cos(3.141592653589793 * static_cast<double>(k) / FADE));
      const double bypassed = fading_in ? w : 1.0 - w;  // the delayed input's weight
      const double want = bypassed * static_cast<double>(delayed) + (1.0 - bypassed) * static_cast<double>(processed[i]);
      ASSERT_NEAR(static_cast<double>(out[i]), want, tolerance) << "faded sample " << i;
    } else if (i >= on && i < off) {
      ASSERT_EQ(std::memcmp(&out[i], &delayed, sizeof(T)), 0) << "bypassed sample " << i;
    } else {
      ASSERT_EQ(out[i], processed[i]) << "processed sample " << i;
    }
  }
}

template <typename T>
void check_bypass_mid_stream(const std::vector<T>& in) {
  // Switches fall inside pieces' worth of samples, not on frame boundaries.
  constexpr std::size_t ON = 3001;
  constexpr std::size_t OFF = 9377;
  const std::vector<T> processed = run_fresh(RATE, ZP_RULE_PITCH, in);
  const Processor p = make(RATE, ZP_RULE_PITCH);
  std::vector<T> out(in.size());
  auto process = [&](std::size_t begin, std::size_t end) {
    const std::vector<T> part(in.begin() + begin, in.begin() + end);
    std::copy_n(run(p.get(), part, 700).begin(), end - begin, out.begin() + begin);
  };
  process(0, ON);
  zp_set_bypass(p.get(), 1);
  process(ON, OFF);
  zp_set_bypass(p.get(), 0);
  process(OFF, in.size());
  expect_bypassed_over(in, out, processed, ON, OFF);
}

TEST(CapiTest, BypassMidStreamGivesTheExactInputLate) {
  const Samples in = speech_like(16000, RATE);
  check_bypass_mid_stream(in);
  // Float samples that no 16-bit value gives, and beyond [-1, 1]: still exact.
  Floats in_float = to_floats(in);
  for (std::size_t i = 0; i < in_float.size(); i += 7) in_float[i] = 1.0f / 3.0f + in_float[i];
  in_float[5000] = 1.75f;
  check_bypass_mid_stream(in_float);
}

TEST(CapiTest, BypassFromTheStartGivesSilenceThenTheInput) {
  const Samples in = speech_like(3000, RATE);
  const Processor p = make(RATE, ZP_RULE_LAG1);
  zp_set_bypass(p.get(), 42);  // any non-zero value
  const Samples out = run(p.get(), in, 1000);
  expect_bypassed_over(in, out, out, 0, in.size());
}

TEST(CapiTest, ResetGivesTheOutputOfAFreshProcessor) {
  const Samples first = speech_like(7000, RATE, 7);
  const Samples in = speech_like(9000, RATE, 8);
  for (const zp_rule rule : RULES) {
    const Processor p = make(RATE, rule);
    run(p.get(), first, 333);
    zp_set_bypass(p.get(), 1);
    run(p.get(), first, 333);
    zp_reset(p.get());  // bypass off, engine and delay line as new
    EXPECT_EQ(run(p.get(), in, 1000), run_fresh(RATE, rule, in)) << "rule " << rule;

    run(p.get(), to_floats(first), 333);
    zp_reset(p.get());
    zp_set_bypass(p.get(), 1);
    const Samples bypassed = run(p.get(), in, 1000);
    expect_bypassed_over(in, bypassed, bypassed, 0, in.size());
  }
}

// 16-bit output: y x 32767 truncated and saturated; float output: y x 32767 /
// 32768. So float x 32768 is within one step of the 16-bit sample, or beyond
// full scale where the 16-bit sample is saturated (never wrapped). Returns
// how many samples were saturated.
std::size_t expect_float_within_one_step(zp_rule rule, const Samples& in) {
  const Samples out = run_fresh(RATE, rule, in, 1024);
  const Floats out_float = run_fresh(RATE, rule, to_floats(in), 1024);
  std::size_t saturated = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double scaled = static_cast<double>(out_float[i]) * 32768.0;
    if (scaled >= 32768.0 || scaled <= -32769.0) {
      EXPECT_EQ(out[i], scaled > 0 ? 32767 : -32768) << "sample " << i;
      ++saturated;
    } else {
      EXPECT_LE(std::abs(scaled - out[i]), 1.0) << "sample " << i;
    }
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("rule %d: %zu of %zu samples saturated\n", rule, saturated, in.size());
  return saturated;
}

TEST(CapiTest, FloatPathIsTheInt16PathWithinOneStep) {
  // A full-scale square wave (period 80 samples) overshoots full scale after
  // processing: there the 16-bit output saturates.
  Samples square(20000);
  for (std::size_t n = 0; n < square.size(); ++n) square[n] = (n / 40) % 2 ? 32767 : -32768;
  for (const zp_rule rule : RULES) {
    EXPECT_EQ(expect_float_within_one_step(rule, speech_like(20000, RATE)), 0u);
    EXPECT_GT(expect_float_within_one_step(rule, square), 0u);
  }
}

// 24-bit samples straight from a stereo file's bytes give, channel by
// channel, the float path's results for the samples as floats, as a file
// holds them (clipped): in denoise mode with the long frame and in rule
// mode, over a loud part that clips, with bypass switched on and off in
// pieces that the switches fall inside.
TEST(CapiTest, Pcm24SamplesAreTheFloatPathsOnes) {
  struct Case {
    int rate;
    zp_mode mode;
  };
  for (const Case c : {Case{48000, ZP_MODE_DENOISE}, Case{RATE, ZP_MODE_RULE}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, mode " + std::to_string(c.mode));
    constexpr std::size_t FRAMES = 24011;
    const Samples speech = speech_like(FRAMES, c.rate);
    std::vector<unsigned char> bytes(6 * FRAMES + 1);  // the byte past the last sample
    std::vector<Floats> floats(2, Floats(FRAMES));
    for (std::size_t i = 0; i < FRAMES; ++i) {
      const std::int32_t left = speech[i] * 256 + static_cast<std::int32_t>(i % 251);
      const std::int32_t right = i >= 9000 && i < 11000 ? ((i / 37) % 2 ? 8388607 : -8388608) : -left;
      for (std::size_t ch = 0; ch < 2; ++ch) {
        const std::int32_t v = ch == 0 ? left : right;
        for (std::size_t b = 0; b < 3; ++b) bytes[6 * i + 3 * ch + b] = static_cast<unsigned char>(v >> (8 * b));
        floats[ch][i] = static_cast<float>(v) / 8388608.0f;
      }
    }
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const Processor raw(zp_create_with(c.rate, ZP_RULE_LAG1, c.mode, nullptr), &zp_destroy);
      const Processor as_floats(zp_create_with(c.rate, ZP_RULE_LAG1, c.mode, nullptr), &zp_destroy);
      std::vector<std::int32_t> out(FRAMES);
      Floats want(FRAMES);
      std::size_t done = 0;
      for (const std::size_t piece : {700u, 4000u, 1u, 2600u, 9999u, 3000u, 3711u}) {
        const int bypass = done >= 4700 && done < 7300 ? 1 : 0;
        zp_set_bypass(raw.get(), bypass);
        zp_set_bypass(as_floats.get(), bypass);
        zp::process_pcm24(raw.get(), bytes.data() + 6 * done + 3 * ch, 6, out.data() + done, piece);
        zp_process_float(as_floats.get(), floats[ch].data() + done, want.data() + done, piece);
        done += piece;
      }
      ASSERT_EQ(done, FRAMES);
      for (std::size_t i = 0; i < FRAMES; ++i) {
        ASSERT_EQ(out[i], zp::to_pcm24(want[i])) << "channel " << ch << ", sample " << i;
      }
    }
  }
}

// One NaN or infinite float sample counts as silence for the processing (it
// would otherwise reach every later output), and passes exactly in bypass.
TEST(CapiTest, NonFiniteFloatSamplesCountAsSilence) {
  Floats in = to_floats(speech_like(8000, RATE));
  Floats silenced = in;
  const std::size_t bad[] = {1000, 4321, 4322};
  in[bad[0]] = std::numeric_limits<float>::quiet_NaN();
  in[bad[1]] = std::numeric_limits<float>::infinity();
  in[bad[2]] = -std::numeric_limits<float>::infinity();
  for (const std::size_t i : bad) silenced[i] = 0.0f;
  const Floats out = run_fresh(RATE, ZP_RULE_PITCH, in, 500);
  EXPECT_EQ(out, run_fresh(RATE, ZP_RULE_PITCH, silenced, 500));

  const Processor p = make(RATE, ZP_RULE_PITCH);
  zp_set_bypass(p.get(), 1);
  const Floats bypassed = run(p.get(), in, 500);
  EXPECT_TRUE(std::isnan(bypassed[bad[0] + LATENCY]));
  EXPECT_EQ(bypassed[bad[1] + LATENCY], in[bad[1]]);
  EXPECT_EQ(bypassed[bad[2] + LATENCY], in[bad[2]]);
}

// Float samples of any size that reach the 16-bit output through the delay
// line (bypass switched on over float input, then int16 calls) saturate as
// the processed output does: full scale stays full scale, never wraps.
TEST(CapiTest, BypassedFloatSamplesSaturateInTheInt16Output) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    std::int16_t want;
  } cases[] = {{1.0f, 32767},     {-1.0f, -32768},        {0.5f, 16384},   {-0.25f, -8192},
               {1e10f, 32767},    {-1e10f, -32768},       {3e38f, 32767},  {inf, 32767},
               {-inf, -32768},    {std::nanf(""), 0},     {1e-40f, 0},     {0.99999f, 32767}};
  const Processor p = make(RATE, ZP_RULE_LAG1);
  zp_set_bypass(p.get(), 1);
  Floats in(LATENCY, 0.0f);
  for (std::size_t i = 0; i < std::size(cases); ++i) in[i] = cases[i].in;
  Floats ignored(LATENCY);
  zp_process_float(p.get(), in.data(), ignored.data(), LATENCY);
  Samples out(LATENCY);
  zp_process_int16(p.get(), Samples(LATENCY, 0).data(), out.data(), LATENCY);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i], cases[i].want) << cases[i].in;
}

// Finite float input far beyond [-1, 1], up to the float range's edge, gives
// finite output with either rule, noise shaping on or off.
TEST(CapiTest, HugeFiniteFloatInputGivesFiniteOutput) {
  Floats in = to_floats(speech_like(20000, RATE));
  for (std::size_t n = 0; n < in.size(); ++n) {
    in[n] *= (n / 3000) % 2 ? std::numeric_limits<float>::max() : 1e30f;
  }
  // A full-scale square wave overshoots after processing (as in the int16
  // test above): here beyond the largest float.
  for (std::size_t n = 9000; n < 12000; ++n) in[n] = (n / 40) % 2 ? FLT_MAX : -FLT_MAX;
  for (const zp_rule rule : RULES) {
    for (const int shaping : {0, 1}) {
      const Processor p = make(RATE, rule);
      zp_set_noise_shaping(p.get(), shaping);
      const Floats out = run(p.get(), in, 700);
      for (std::size_t n = 0; n < out.size(); ++n) {
        ASSERT_TRUE(std::isfinite(out[n])) << "rule " << rule << " shaping " << shaping << " sample " << n;
      }
    }
  }
}

// Noise shaping is the frame processor's; setting it again before every
// piece changes nothing; zp_reset turns it off again.
TEST(CapiTest, NoiseShapingIsTheFrameProcessorsAndResetTurnsItOff) {
  const Samples in = speech_like(80000, RATE, 5);
  for (const zp_rule rule : RULES) {
    const Samples want = offline_reference(RATE, rule, in, true);
    EXPECT_NE(want, offline_reference(RATE, rule, in));  // shaping changes the output
    const Processor p = make(RATE, rule);
    zp_set_noise_shaping(p.get(), 1);
    Samples got(in.size());
    for (std::size_t done = 0; done < in.size(); done += 300) {
      const std::size_t n = std::min<std::size_t>(300, in.size() - done);
      zp_set_noise_shaping(p.get(), 7);  // any non-zero value, again: no fresh estimate
      zp_process_int16(p.get(), in.data() + done, got.data() + done, n);
    }
    EXPECT_EQ(got, want);
    zp_reset(p.get());
    EXPECT_EQ(run(p.get(), in, 1000), offline_reference(RATE, rule, in));
    zp_reset(p.get());
    zp_set_noise_shaping(p.get(), 1);
    zp_set_noise_shaping(p.get(), 0);
    EXPECT_EQ(run(p.get(), in, 1000), run_fresh(RATE, rule, in)) << "off after on";
  }
}

// Two processors with different rates, rules and inputs, each on its own
// thread at the same time, give what each gives alone.
TEST(CapiTest, ProcessorsOnTwoThreadsDoNotInterfere) {
  struct Job {
    int rate;
    zp_rule rule;
    Samples in;
    Samples out;
  };
  Job jobs[2] = {{RATE, ZP_RULE_PITCH, speech_like(120000, RATE, 3), {}},
                 {48000, ZP_RULE_LAG1, speech_like(120000, 48000, 4), {}}};
  std::thread threads[2];
  for (int j = 0; j < 2; ++j) {
    threads[j] = std::thread([&job = jobs[j]] { job.out = run_fresh(job.rate, job.rule, job.in, 256); });
  }
  for (std::thread& t : threads) t.join();
  for (const Job& job : jobs) EXPECT_EQ(job.out, run_fresh(job.rate, job.rule, job.in));
}

}  // namespace

// What the fast frame processor adds to the schedule: block calls of any size
// give the doubles of push_sample, both kernels give the same doubles, the
// processors run side by side on threads; and the pitch rule never raises a
// frame (a frame whose peak sits at lag 255, speech at 44.1 kHz), checked on
// the reference formulation too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "frame/frame_processor.h"
#include "frame/reference/frame_processor.h"
#include "spectral/engine_tables.h"
#include "frame/tests/test_programs.h"
#include "tools/test_signals.h"

namespace zp {
namespace {

namespace ts = test_signals;

std::vector<double> push_each(const TestProgram& p, const std::vector<double>& input,
                              SimdPath path = SimdPath::automatic, bool noise_shaping = false) {
  auto processor = std::make_unique<FrameProcessor>(p.window_denominator, p.rule, path);
  processor->set_noise_shaping(noise_shaping, static_cast<std::int32_t>(p.rate));
  std::vector<double> out(input.size());
  for (std::size_t n = 0; n < input.size(); ++n) out[n] = processor->push_sample(input[n]);
  return out;
}

bool same_doubles(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(FastFrameProcessorTest, AnyBlockSizesGiveTheDoublesOfPushSample) {
  const std::vector<double> input = ts::speech_like(16000.0, 3.0, 7);
  for (const TestProgram& p : TEST_PROGRAMS) {
    const std::vector<double> expected = push_each(p, input);
    for (const std::size_t block : {1u, 7u, 255u, 256u, 257u, 1000u, 48000u}) {
      auto processor = std::make_unique<FrameProcessor>(p.window_denominator, p.rule);
      std::vector<double> out = input;  // processed in place: in == out
      for (std::size_t at = 0; at < out.size(); at += block) {
        processor->process_block(out.data() + at, out.data() + at, std::min(block, out.size() - at));
      }
      EXPECT_TRUE(same_doubles(out, expected)) << p.name << ", blocks of " << block;
    }
    // Blocks of changing sizes, into a separate output array.
    auto processor = std::make_unique<FrameProcessor>(p.window_denominator, p.rule);
    std::vector<double> out(input.size());
    std::size_t at = 0;
    for (std::size_t block = 1; at < input.size(); block = block * 3 % 1001 + 1) {
      const std::size_t n = std::min(block, input.size() - at);
      processor->process_block(input.data() + at, out.data() + at, n);
      at += n;
    }
    EXPECT_TRUE(same_doubles(out, expected)) << p.name << ", mixed blocks";
  }
}

TEST(FastFrameProcessorTest, EveryInstructionSetGivesTheBaselinesDoubles) {
  if (!simd_path_available(SimdPath::avx2)) GTEST_SKIP() << "this CPU has no AVX2";
  std::vector<double> input = ts::speech_like(16000.0, 4.0, 9);
  for (const auto& extra : {ts::square(16000, 100), ts::click(16000, 5000),
                            ts::sine_at_bin(16000, 20.5), ts::very_low(16000.0, 1.0, 4)}) {
    input.insert(input.end(), extra.begin(), extra.end());
  }
  for (const TestProgram& p : TEST_PROGRAMS) {
    const std::vector<double> baseline = push_each(p, input, SimdPath::baseline);
    for (const SimdPath path : {SimdPath::avx2, SimdPath::avx512}) {
      if (!simd_path_available(path)) continue;
      EXPECT_TRUE(same_doubles(baseline, push_each(p, input, path)))
          << p.name << ", set " << static_cast<int>(path);
    }
  }
}

// Each processor owns its state: four at once on four threads give what
// each gives alone.
TEST(FastFrameProcessorTest, ProcessorsOnSeveralThreadsDoNotMeet) {
  const std::vector<double> input = ts::speech_like(16000.0, 2.0, 11);
  std::vector<std::vector<double>> alone;
  for (std::size_t i = 0; i < 4; ++i) alone.push_back(push_each(TEST_PROGRAMS[i], input));
  std::vector<std::vector<double>> together(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] { together[i] = push_each(TEST_PROGRAMS[i], input); });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(same_doubles(together[i], alone[i])) << i;
}

// Two pulses 255 samples apart put the zero-phase peak at lag 255, where the
// compensation is 52,914: the estimate exceeds lag 0, so the frame must come
// back as it went in (512 times the windowed frame), not raised.
TEST(PitchRuleNeverRaisesTest, FrameWithItsPeakAtLag255PassesUnchanged) {
  SlotArray frame{};
  frame[128] = 0.5;
  frame[383] = 0.5;
  auto ws = std::make_unique<TransformWorkspace>();
  ws->transform_init();
  for (std::size_t o = 0; o < FRAME_SIZE; ++o) {
    ws->fft_input[o] = (1.0 - std::cos(static_cast<double>(o) * TWO_PI / 511.0)) * (frame[o] * 0.5);
  }
  const SlotArray windowed = ws->fft_input;
  ws->zero_phase_analyze();
  // The premise: lag 255 is the largest value of the 44.1 kHz range.
  std::size_t peak = 147;
  for (std::size_t u = 147; u <= 256; ++u) peak = ws->zero_phase[u] > ws->zero_phase[peak] ? u : peak;
  ASSERT_EQ(peak, 255u);
  ASSERT_GT(ws->zero_phase[255] * 52914.0, ws->zero_phase[0]);
  ws->replace_origin_pitch(147, 441);
  ws->zero_phase_synthesize();
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    ASSERT_NEAR(ws->synthesis_output[n], 512.0 * windowed[n], 1e-12) << "reference, " << n;
  }

  ZeroPhaseEngine engine(511, offline_pitch_rule(44100));
  std::array<double, FRAME_SIZE> synthesis{};
  engine.process_frame(frame.data(), synthesis.data());
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    ASSERT_NEAR(synthesis[n], 512.0 * windowed[n], 1e-12) << "fast, " << n;
  }
}

// Speech-like input at 44.1 kHz through wavproc-pitch's configuration: no
// 20 ms window of the output (which lags 512 samples) is louder than the
// same window of the input by more than 1 dB.
TEST(PitchRuleNeverRaisesTest, SpeechAt44kHzIsNeverLouderThanItsInput) {
  constexpr double RATE = 44100.0;
  constexpr std::size_t WINDOW = 882;  // 20 ms
  const std::vector<double> input = ts::speech_like(RATE, 10.0, 13);
  const OriginRule rule = offline_pitch_rule(44100);
  auto fast = std::make_unique<FrameProcessor>(511, rule);
  auto ws = std::make_unique<TransformWorkspace>();
  ws->transform_init();
  auto reference = std::make_unique<ReferenceFrameProcessor>(*ws, 511, rule);
  std::vector<double> fast_out(input.size());
  std::vector<double> reference_out(input.size());
  fast->process_block(input.data(), fast_out.data(), input.size());
  reference->process_block(input.data(), reference_out.data(), input.size());

  for (const auto* out : {&fast_out, &reference_out}) {
    double loudest = -1e9;
    for (std::size_t at = 0; at + 512 + WINDOW <= input.size(); at += WINDOW) {
      double in_energy = 0.0;
      double out_energy = 0.0;
      for (std::size_t n = at; n < at + WINDOW; ++n) {
        in_energy += input[n] * input[n];
        out_energy += (*out)[n + 512] * (*out)[n + 512];
      }
      if (in_energy == 0.0) continue;
      loudest = std::max(loudest, 10.0 * std::log10(out_energy / in_energy));
    }
    std::printf("%s: loudest 20 ms window of the output against the input: %+.2f dB\n",
                out == &fast_out ? "fast" : "reference", loudest);
    EXPECT_LE(loudest, 1.0);
  }
}

// FNV-1a over the bits of the doubles.
std::uint64_t bits_hash(const double* values, std::size_t count) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t b = 0;
    std::memcpy(&b, &values[i], sizeof b);
    for (int byte = 0; byte < 8; ++byte) h = (h ^ ((b >> (8 * byte)) & 0xFF)) * 1099511628211ULL;
  }
  return h;
}

// The input of the pinned tests, made with + - * / only as well.
std::vector<double> pinned_input(double seconds) {
  std::vector<double> input(static_cast<std::size_t>(seconds * 16000));
  ts::Noise noise(3);
  double low = 0.0;
  for (std::size_t n = 0; n < input.size(); ++n) {
    low = 0.97 * low + 0.03 * noise.next();  // a little colour, no library call
    const double pulse = (n % 131 == 0) ? 0.4 : 0.0;
    input[n] = 0.3 * low + 0.01 * noise.next() + pulse;
  }
  return input;
}

// Each program configuration's output bits on every kernel against its
// pinned hash; prints the hashes, for a deliberate update.
void expect_output_bits(const std::vector<double>& input, bool noise_shaping,
                        const std::uint64_t (&expected)[TEST_PROGRAM_COUNT]) {
  for (const SimdPath path : SIMD_SETS) {
    if (!simd_path_available(path)) continue;
    for (std::size_t i = 0; i < static_cast<std::size_t>(TEST_PROGRAM_COUNT); ++i) {
      const std::vector<double> out = push_each(TEST_PROGRAMS[i], input, path, noise_shaping);
      const std::uint64_t h = bits_hash(out.data(), out.size());
      std::printf("%s: 0x%016llxULL\n", TEST_PROGRAMS[i].name, static_cast<unsigned long long>(h));
      EXPECT_EQ(h, expected[i]) << TEST_PROGRAMS[i].name << ", set " << static_cast<int>(path);
    }
  }
}

// The engine's output bits are the same on every platform and compiler (its
// tables are built at compile time, its frame uses + - * / and sqrt only),
// so they are pinned here: a build that computes any double differently, on
// any kernel, fails. (GCC and Clang on Linux and MinGW-w64 under wine gave
// these values.) A change of the engine's arithmetic must update them on
// purpose.
TEST(FastFrameProcessorTest, OutputBitsArePinnedOnEveryPlatform) {
  expect_output_bits(pinned_input(4.0), false,
                     {0xad5729d127440a7fULL, 0xf144dd7fbaa82eedULL, 0x9c18a04a7eaffe63ULL,
                      0x9c18a04a7eaffe63ULL, 0xcdc72c1d5e53b6e5ULL, 0x82d3a16be603addeULL});
  const EngineTables& t = ENGINE_TABLES;
  const std::uint64_t tables = bits_hash(t.cos512.data(), t.cos512.size()) ^
                               bits_hash(t.window_511.data(), t.window_511.size()) ^
                               bits_hash(t.window_512.data(), t.window_512.size()) ^
                               bits_hash(t.compensation.data(), t.compensation.size());
  std::printf("tables: 0x%016llxULL\n", static_cast<unsigned long long>(tables));
  EXPECT_EQ(tables, 0xa2c8b2e466a89b06ULL);
}

// The same with noise shaping on, long enough for the noise estimate to be
// in use for a third of the input or more at every rate, so that the noise
// kernels of both instruction sets are held to the same floats too. (GCC,
// Clang at -O0 and -O2, the sanitizer build and MinGW-w64 under wine gave
// these values.)
TEST(FastFrameProcessorTest, ShapedOutputBitsArePinnedOnEveryPlatform) {
  expect_output_bits(pinned_input(12.0), true,
                     {0xf23e1a964f49674cULL, 0x693d6fda125a76deULL, 0xb623e317d895a415ULL,
                      0xdee7ad07cbad6ddaULL, 0x9788993e9a12bbd2ULL, 0xff3bd919335fe805ULL});
}

}  // namespace
}  // namespace zp

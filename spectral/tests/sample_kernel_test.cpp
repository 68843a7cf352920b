// The sample conversions on every kernel set the CPU has: each value the
// per-sample rule's, bit for bit, over the values at the rules' edges (the
// 16-bit and float ranges' ends, the roundings next to them, zeros of both
// signs, subnormals, the infinities, NaNs with payloads), at every offset
// and length around the vectors' widths, so that the vector bodies and
// their scalar tails are both held to it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "spectral/kernel_dispatch.h"

namespace zp {
namespace {

struct Set {
  const char* name;
  const SampleKernels* kernels;
};

std::vector<Set> kernel_sets() {
  std::vector<Set> sets = {{"baseline", &BASELINE_SAMPLE_KERNELS}};
#if defined(ZP_HAVE_AVX2_KERNELS)
  if (simd_path_available(SimdPath::avx2)) sets.push_back({"avx2", &AVX2_SAMPLE_KERNELS});
#endif
#if defined(ZP_HAVE_AVX512_KERNELS)
  if (simd_path_available(SimdPath::avx512)) sets.push_back({"avx512", &AVX512_SAMPLE_KERNELS});
#endif
  return sets;
}

template <class To, class From>
To bits_of(From v) {
  To out;
  static_assert(sizeof out == sizeof v);
  std::memcpy(&out, &v, sizeof out);
  return out;
}

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The doubles the engine gives back, before the output factor: around the
// 16-bit range's ends and roundings (with factor 32767 and 32768) and the
// float range's ends, and the values no frame should give.
std::vector<double> engine_values() {
  std::vector<double> v = {0.0, -0.0, 5e-324, -5e-324, 1e-310, 0.5, -0.5, 1.0, -1.0, 1.5, -1.5, INF, -INF, NaN,
                           -NaN, bits_of<double>(std::uint64_t{0x7FF0000000000123}),
                           bits_of<double>(std::uint64_t{0xFFF8000000000456}), 1e300, -1e300};
  for (const double edge : {32767.0, 32768.0, 1.0}) {
    for (const double s : {1.0, -1.0}) {
      v.push_back(s * edge);
      v.push_back(s * std::nextafter(edge, 0.0));
      v.push_back(s * std::nextafter(edge, INF));
      v.push_back(s * (edge + 0.5));
      v.push_back(s * (edge - 0.5));
    }
  }
  for (const double edge : {static_cast<double>(FLT_MAX), static_cast<double>(FLT_MIN), 0x1p-149}) {
    for (const double s : {1.0, -1.0}) {
      v.push_back(s * edge);
      v.push_back(s * std::nextafter(edge, 0.0));
      v.push_back(s * std::nextafter(edge, INF));
      v.push_back(s * edge * (1.0 + 0x1p-24));  // half a float step above: the rounding's tie
    }
  }
  for (int i = 0; i < 40; ++i) v.push_back(std::sin(i * 0.7) * (i % 3 == 0 ? 1.2 : 0.9));
  return v;
}

std::vector<float> float_inputs() {
  std::vector<float> v;
  for (const double d : engine_values()) {
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) continue;  // no float holds it
    v.push_back(static_cast<float>(d));
  }
  v.push_back(bits_of<float>(std::uint32_t{0x7F800001}));  // a signalling NaN
  v.push_back(bits_of<float>(std::uint32_t{0x00000001}));  // the smallest subnormal
  v.push_back(bits_of<float>(std::uint32_t{0x807FFFFF}));  // the largest negative subnormal
  return v;
}

// Every kernel against its rule, from each start in [0, 9) with each length
// up to 40 (the values repeated to fill them).
TEST(SampleKernelTest, EverySetGivesTheRulesBits) {
  const std::vector<double> doubles = engine_values();
  const std::vector<float> floats = float_inputs();
  std::vector<std::int16_t> int16s = {0, 1, -1, 32767, -32768, 32766, -32767, 12345, -12345, 256, -256};
  for (int i = 0; i < 40; ++i) int16s.push_back(static_cast<std::int16_t>(i * 1637 - 32768));

  for (const Set& set : kernel_sets()) {
    const SampleKernels& k = *set.kernels;
    for (std::size_t start = 0; start < 9; ++start) {
      for (std::size_t count = 0; count <= 40; ++count) {
        const std::string where = std::string(set.name) + ", start " + std::to_string(start) + ", count " +
                                  std::to_string(count);
        std::vector<double> d(start + count), d_out(start + count);
        std::vector<float> f(start + count), f_out(start + count);
        std::vector<std::int16_t> s(start + count), s_out(start + count);
        for (std::size_t i = 0; i < start + count; ++i) {
          d[i] = doubles[(i * 7) % doubles.size()];
          f[i] = floats[(i * 5) % floats.size()];
          s[i] = int16s[(i * 3) % int16s.size()];
        }
        for (const double factor : {32767.0, 32768.0, 32767.0 / 32768.0, 1.0}) {
          k.int16_out(d.data() + start, factor, s_out.data() + start, count);
          k.floats_out(d.data() + start, factor, f_out.data() + start, count);
          for (std::size_t i = start; i < start + count; ++i) {
            ASSERT_EQ(s_out[i], saturate_to_int16(d[i] * factor)) << where << ", int16_out of " << d[i];
            ASSERT_EQ(bits_of<std::uint32_t>(f_out[i]), bits_of<std::uint32_t>(to_float_sample(d[i] * factor)))
                << where << ", floats_out of " << d[i] << " x " << factor;
          }
        }
        for (const double factor : {32767.0 / 32768.0, 1.0}) {  // the 24-bit output's two factors
          std::vector<std::int32_t> p_out(start + count);
          k.pcm24_out(d.data() + start, factor, p_out.data() + start, count);
          for (std::size_t i = start; i < start + count; ++i) {
            ASSERT_EQ(p_out[i], to_pcm24(d[i] * factor)) << where << ", pcm24_out of " << d[i] << " x " << factor;
          }
        }
        k.int16_in(s.data() + start, d_out.data() + start, count);
        for (std::size_t i = start; i < start + count; ++i) {
          ASSERT_EQ(bits_of<std::uint64_t>(d_out[i]), bits_of<std::uint64_t>(to_input_sample(s[i]))) << where;
        }
        k.floats_in(f.data() + start, d_out.data() + start, count);
        for (std::size_t i = start; i < start + count; ++i) {
          ASSERT_EQ(bits_of<std::uint64_t>(d_out[i]), bits_of<std::uint64_t>(finite_or_zero(f[i])))
              << where << ", floats_in of " << f[i];
        }
        k.floats_exact_in(f.data() + start, d_out.data() + start, count);
        for (std::size_t i = start; i < start + count; ++i) {
          ASSERT_EQ(bits_of<std::uint64_t>(d_out[i]), bits_of<std::uint64_t>(static_cast<double>(f[i])))
              << where << ", floats_exact_in of " << f[i];
        }
      }
    }
  }
}

// 24-bit samples in, one channel of up to three interleaved (each sample's
// bytes followed by another's): every set gives the rule's doubles, for
// bytes that cover the range's ends and signs, reading no byte past the
// last sample's four.
TEST(SampleKernelTest, EverySetReads24BitSamplesAsTheRule) {
  std::vector<unsigned char> bytes(3 * 3 * 60 + 1);
  std::uint32_t state = 11;
  for (unsigned char& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(state >> 24);
  }
  const unsigned char edges[][3] = {{0, 0, 0}, {0xFF, 0xFF, 0x7F}, {0, 0, 0x80}, {0xFF, 0xFF, 0xFF}, {1, 0, 0}};
  for (std::size_t e = 0; e < 5; ++e) std::memcpy(&bytes[3 * e], edges[e], 3);
  for (const Set& set : kernel_sets()) {
    for (const std::size_t stride : {3u, 6u, 9u}) {
      for (std::size_t count = 0; count <= 60; ++count) {
        // Exactly the bytes the samples may be read from (the last one's
        // four), so that the sanitizer sees a read past them.
        const std::vector<unsigned char> exact(bytes.begin(),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(count > 0 ? (count - 1) * stride + 4 : 0));
        std::vector<double> out(count);
        set.kernels->pcm24_in(exact.data(), stride, out.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(bits_of<std::uint64_t>(out[i]), bits_of<std::uint64_t>(from_pcm24(&bytes[i * stride])))
              << set.name << ", stride " << stride << ", count " << count << ", sample " << i;
        }
      }
    }
  }
}

// 24-bit values framed as bytes, one to three channels: every set gives
// each value's three low bytes in its place, for values at the range's
// ends, writing nothing more than 4 bytes past the last frame.
TEST(SampleKernelTest, EverySetFrames24BitValuesAsTheRule) {
  std::vector<std::int32_t> values(3 * 40);
  std::uint32_t state = 5;
  for (std::int32_t& v : values) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<std::int32_t>(state) >> 8;
  }
  values[0] = 8388607;
  values[1] = -8388608;
  values[2] = -1;
  values[4] = 0;
  for (const Set& set : kernel_sets()) {
    for (const std::size_t channels : {1u, 2u, 3u}) {
      std::vector<const std::int32_t*> samples;
      for (std::size_t c = 0; c < channels; ++c) samples.push_back(values.data() + 40 * c);
      for (std::size_t frames = 0; frames <= 40; ++frames) {
        const std::size_t size = 3 * channels * frames;
        std::vector<unsigned char> bytes(size + 4);
        set.kernels->pcm24_frames(samples.data(), channels, bytes.data(), frames);
        for (std::size_t i = 0; i < frames; ++i) {
          for (std::size_t c = 0; c < channels; ++c) {
            unsigned char want[3];
            put_pcm24(samples[c][i], want);
            ASSERT_EQ(std::memcmp(&bytes[3 * (channels * i + c)], want, 3), 0)
                << set.name << ", " << channels << " channels, " << frames << " frames, frame " << i << ", channel " << c;
          }
        }
      }
    }
  }
}

// The rules themselves where a wrong selection would hide: NaN becomes
// silence in 16 bits and passes as a float; a finite value beyond the float
// range is held to it, not made infinite; a non-finite input is silence.
TEST(SampleKernelTest, TheRulesAtTheirEdges) {
  EXPECT_EQ(saturate_to_int16(NaN), 0);
  EXPECT_EQ(saturate_to_int16(1e300), 32767);
  EXPECT_EQ(saturate_to_int16(-1e300), -32768);
  EXPECT_EQ(saturate_to_int16(-32768.9), -32768);
  EXPECT_EQ(saturate_to_int16(32766.99), 32766);
  EXPECT_EQ(saturate_to_int16(-0.99), 0);
  EXPECT_EQ(to_float_sample(1e300), FLT_MAX);
  EXPECT_EQ(to_float_sample(-1e300), -FLT_MAX);
  EXPECT_EQ(to_float_sample(INF), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(to_float_sample(NaN)));
  EXPECT_EQ(finite_or_zero(std::numeric_limits<float>::infinity()), 0.0);
  EXPECT_EQ(finite_or_zero(std::numeric_limits<float>::quiet_NaN()), 0.0);
  EXPECT_EQ(finite_or_zero(-FLT_MAX), -static_cast<double>(FLT_MAX));
  EXPECT_EQ(to_pcm24(NaN), -8388608);
  EXPECT_EQ(to_pcm24(INF), 8388607);
  EXPECT_EQ(to_pcm24(1.0), 8388607);
  EXPECT_EQ(to_pcm24(-1.0), -8388608);
  EXPECT_EQ(to_pcm24(-1e300), -8388608);
  EXPECT_EQ(to_pcm24(-0x1p-31), -1);  // the top 24 bits of -1, floored
  EXPECT_EQ(to_pcm24(0x1p-32), 0);    // a tie, to even
}

}  // namespace
}  // namespace zp

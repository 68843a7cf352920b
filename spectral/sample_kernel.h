// The library's sample conversions between its callers' 16-bit, float or
// 24-bit samples and the engine's doubles (and 24-bit values framed as a
// file's bytes): the rule for one sample, and one table
// of function pointers per instruction set (baseline, AVX2, AVX-512) that
// applies it over a block, all built from sample_kernel.inc and giving the
// same values bit for bit; kernel_dispatch.h picks the table.
#pragma once

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zp {

inline constexpr double INPUT_SCALE = 32768.0;  // -32768 becomes exactly -1.0

inline double to_input_sample(std::int16_t s) { return static_cast<double>(s) / INPUT_SCALE; }

// product (y x the caller's output factor) truncated toward zero, held to
// -32768..32767: wrapping would turn a loud sample of one sign into a
// full-scale sample of the other, a click. A NaN, which no comparison
// passes, becomes silence; the value is held in range before the integer
// conversion, which would be undefined outside it. Selections, not
// branches, so that a loop over it vectorises.
inline std::int16_t saturate_to_int16(double product) {
  double held = product == product ? product : 0.0;
  held = held < 32767.0 ? held : 32767.0;
  held = held > -32768.0 ? held : -32768.0;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(held));  // truncates toward zero
}

// A float input sample as the engine takes it: 0 unless finite (v - v is 0
// for a finite v, else NaN).
inline double finite_or_zero(float s) {
  const double v = static_cast<double>(s);
  return v - v == 0.0 ? v : 0.0;
}

// A result as a float: NaN and the infinities pass (bypass gives them back
// as they came), a finite value is held to the finite float range, which a
// processed sample of input near that range's edge may leave.
inline float to_float_sample(double y) {
  constexpr double most = FLT_MAX;
  const double held = y < -most ? -most : (y > most ? most : y);
  return static_cast<float>(y - y == 0.0 ? held : y);
}

// A 24-bit little-endian sample from its three bytes (and the byte after
// them, read on a little-endian host and unused) as its value / 2^23: the
// float libsndfile reads it as, exactly.
inline double from_pcm24(const unsigned char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return static_cast<double>(static_cast<std::int32_t>(word << 8)) * 0x1p-31;
}

// A result as the 24-bit sample (-2^23..2^23 - 1) that libsndfile writes
// for its float, to_float_sample(product), with clipping on: the float x
// 2^31 rounded to the nearest integer (ties to even), held to the 32-bit
// range (a NaN to its lowest), its top 24 bits. In doubles, where the
// float's product is exact and adding and taking away 1.5 x 2^52 rounds to
// an integer; selections, not branches, so that a loop over it vectorises.
inline std::int32_t to_pcm24(double product) {
  constexpr double full = 2147483648.0;           // 2^31
  constexpr double rounder = 6755399441055744.0;  // 1.5 x 2^52
  const double s = static_cast<double>(to_float_sample(product)) * full;
  double held = s == s ? s : -full;
  held = held < full - 1.0 ? held : full - 1.0;  // a float this near 2^31 is 2^31
  held = held > -full ? held : -full;
  return static_cast<std::int32_t>((held + rounder) - rounder) >> 8;
}

// A 24-bit value (-2^23..2^23 - 1) as a file's three little-endian bytes:
// the low bytes of its 32-bit word.
inline void put_pcm24(std::int32_t v, unsigned char* bytes) {
  const auto word = static_cast<std::uint32_t>(v);
  bytes[0] = static_cast<unsigned char>(word);
  bytes[1] = static_cast<unsigned char>(word >> 8);
  bytes[2] = static_cast<unsigned char>(word >> 16);
}

struct SampleKernels {
  // out[i] = to_input_sample(in[i]).
  void (*int16_in)(const std::int16_t* in, double* out, std::size_t count);
  // out[i] = saturate_to_int16(in[i] * factor).
  void (*int16_out)(const double* in, double factor, std::int16_t* out, std::size_t count);
  // out[i] = finite_or_zero(in[i]).
  void (*floats_in)(const float* in, double* out, std::size_t count);
  // out[i] = static_cast<double>(in[i]), NaN and the infinities too.
  void (*floats_exact_in)(const float* in, double* out, std::size_t count);
  // out[i] = to_float_sample(in[i] * factor).
  void (*floats_out)(const double* in, double factor, float* out, std::size_t count);
  // out[i] = from_pcm24(in + i * stride).
  void (*pcm24_in)(const unsigned char* in, std::size_t stride, double* out, std::size_t count);
  // out[i] = to_pcm24(in[i] * factor).
  void (*pcm24_out)(const double* in, double factor, std::int32_t* out, std::size_t count);
  // put_pcm24(samples[c][i], bytes + 3 * (channels * i + c)) for every
  // frame i and channel c: 24-bit values framed as a file's bytes. Writes
  // up to 4 bytes past the last frame's.
  void (*pcm24_frames)(const std::int32_t* const* samples, std::size_t channels, unsigned char* bytes,
                       std::size_t frames);
};

}  // namespace zp

// The library's sample conversions between its callers' 16-bit or float
// samples and the engine's doubles: the rule for one sample, and one table
// of function pointers per instruction set (baseline, AVX2, AVX-512) that
// applies it over a block, all built from sample_kernel.inc and giving the
// same values bit for bit; kernel_dispatch.h picks the table.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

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
};

}  // namespace zp

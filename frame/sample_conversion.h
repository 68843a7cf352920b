// Between 16-bit PCM samples and the doubles the frame processor works on,
// for every program and the library. Each caller brings its own output
// factor (32767 offline and in the library, 32768 live); this file only owns
// the scaling in and the saturating conversion out, one sample at a time or
// over a block (loops without branches, which the compiler vectorises).
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// out[i] = to_input_sample(in[i * stride]) for i < count.
inline void to_input_samples(const std::int16_t* in, std::size_t stride, double* out, std::size_t count) {
  if (stride == 1) {
    for (std::size_t i = 0; i < count; ++i) out[i] = to_input_sample(in[i]);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = to_input_sample(in[i * stride]);
  }
}

// out[i] = saturate_to_int16(in[i] * factor) for i < count. On SSE2 eight at
// a time: the same selections as min and max (which give their second
// operand unless the first is less, or greater), the same truncation, and
// the values, already in range, packed to 16 bits.
inline void to_saturated_int16(const double* in, double factor, std::int16_t* out, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d scale = _mm_set1_pd(factor);
  const __m128d most = _mm_set1_pd(32767.0);
  const __m128d least = _mm_set1_pd(-32768.0);
  const auto pair = [&](const double* at) {
    __m128d p = _mm_mul_pd(_mm_loadu_pd(at), scale);
    p = _mm_and_pd(p, _mm_cmpeq_pd(p, p));  // NaN becomes 0
    return _mm_cvttpd_epi32(_mm_max_pd(_mm_min_pd(p, most), least));
  };
  for (; i + 8 <= count; i += 8) {
    const __m128i low = _mm_unpacklo_epi64(pair(in + i), pair(in + i + 2));
    const __m128i high = _mm_unpacklo_epi64(pair(in + i + 4), pair(in + i + 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low, high));
  }
#endif
  for (; i < count; ++i) out[i] = saturate_to_int16(in[i] * factor);
}

}  // namespace zp

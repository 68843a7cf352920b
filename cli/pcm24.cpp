#include "cli/pcm24.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zp::cli {
namespace {

constexpr float SCALE_OUT = 2147483648.0f;  // 2^31: a float at full scale as a 32-bit sample
constexpr float SCALE_IN = 1.0f / SCALE_OUT;

// One sample's 32-bit value (the 24-bit sample in the top bits) from a float.
std::int32_t to_int32(float f) {
  const float s = f * SCALE_OUT;
  if (s >= SCALE_OUT) return INT32_MAX;
  if (!(s > -SCALE_OUT)) return INT32_MIN;  // and NaN
  return static_cast<std::int32_t>(std::lrintf(s));
}

// Its top 24 bits at `bytes`, little-endian, and one byte more past them.
void put(std::int32_t value, unsigned char* bytes) {
  const auto top = static_cast<std::uint32_t>(value) >> 8;
  std::memcpy(bytes, &top, sizeof top);
}

}  // namespace

bool is_raw_pcm24(SNDFILE* file, int format) {
  if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_24) return false;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64: case SF_FORMAT_W64: break;
    default: return false;
  }
  // RIFX (a big-endian WAV) reads as WAV: the bytes as stored decide.
  return std::endian::native == std::endian::little &&
         sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_FALSE;
}

void pcm24_to_floats(const unsigned char* bytes, float* out, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four samples from 16 bytes: each lane takes its three bytes, shifted
  // into its top three, from the load moved up by one to four bytes.
  const __m128 scale = _mm_set1_ps(SCALE_IN);
  const auto lane = [](int k) {
    alignas(16) std::int32_t m[4] = {0, 0, 0, 0};
    m[k] = static_cast<std::int32_t>(0xFFFFFF00u);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
  };
  const __m128i lane0 = lane(0), lane1 = lane(1), lane2 = lane(2), lane3 = lane(3);
  for (; i + 4 <= count; i += 4) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + PCM24_BYTES * i));
    __m128i w = _mm_and_si128(_mm_slli_si128(b, 1), lane0);
    w = _mm_or_si128(w, _mm_and_si128(_mm_slli_si128(b, 2), lane1));
    w = _mm_or_si128(w, _mm_and_si128(_mm_slli_si128(b, 3), lane2));
    w = _mm_or_si128(w, _mm_and_si128(_mm_slli_si128(b, 4), lane3));
    _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(w), scale));
  }
#endif
  for (; i < count; ++i) {
    std::uint32_t word;
    std::memcpy(&word, bytes + PCM24_BYTES * i, sizeof word);
    out[i] = static_cast<float>(static_cast<std::int32_t>(word << 8)) * SCALE_IN;
  }
}

void floats_to_pcm24(const float* in, unsigned char* bytes, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // cvtps2dq rounds as lrintf does (the current mode, to nearest) and gives
  // 0x80000000 for NaN and for any value out of range: the flip to
  // 0x7FFFFFFF where s >= 2^31 leaves only the lowest and NaN on it.
  const __m128 scale = _mm_set1_ps(SCALE_OUT);
  for (; i + 4 <= count; i += 4) {
    const __m128 s = _mm_mul_ps(_mm_loadu_ps(in + i), scale);
    const __m128i over = _mm_castps_si128(_mm_cmpge_ps(s, scale));
    alignas(16) std::int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_xor_si128(_mm_cvtps_epi32(s), over));
    for (int k = 0; k < 4; ++k) put(v[k], bytes + PCM24_BYTES * (i + static_cast<std::size_t>(k)));
  }
#endif
  for (; i < count; ++i) put(to_int32(in[i]), bytes + PCM24_BYTES * i);
}

}  // namespace zp::cli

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

#if defined(__SSE2__)
namespace {

// Four samples from 16 bytes: each lane takes its three bytes, shifted into
// its top three, from the load moved up by one to four bytes.
__m128 decode4(const unsigned char* bytes) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i top3 = _mm_set1_epi32(static_cast<std::int32_t>(0xFFFFFF00u));
  const __m128i lane0 = _mm_srli_si128(_mm_slli_si128(top3, 12), 12);  // the mask in lane 0 only
  __m128i w = _mm_and_si128(_mm_slli_si128(b, 1), lane0);
  w = _mm_or_si128(w, _mm_and_si128(_mm_slli_si128(b, 2), _mm_slli_si128(lane0, 4)));
  w = _mm_or_si128(w, _mm_and_si128(_mm_slli_si128(b, 3), _mm_slli_si128(lane0, 8)));
  w = _mm_or_si128(w, _mm_and_si128(_mm_slli_si128(b, 4), _mm_slli_si128(lane0, 12)));
  return _mm_mul_ps(_mm_cvtepi32_ps(w), _mm_set1_ps(SCALE_IN));
}

// Four floats as 12 bytes (and 4 past them). cvtps2dq rounds as lrintf does
// (the current mode, to nearest) and gives 0x80000000 for NaN and for any
// value out of range: the flip to 0x7FFFFFFF where s >= 2^31 leaves only
// the lowest and NaN on it.
void encode4(__m128 f, unsigned char* bytes) {
  const __m128 scale = _mm_set1_ps(SCALE_OUT);
  const __m128 s = _mm_mul_ps(f, scale);
  const __m128i over = _mm_castps_si128(_mm_cmpge_ps(s, scale));
  alignas(16) std::int32_t v[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_xor_si128(_mm_cvtps_epi32(s), over));
  for (std::size_t k = 0; k < 4; ++k) put(v[k], bytes + PCM24_BYTES * k);
}

}  // namespace
#endif

namespace {

float decode(const unsigned char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return static_cast<float>(static_cast<std::int32_t>(word << 8)) * SCALE_IN;
}

}  // namespace

void pcm24_to_floats(const unsigned char* bytes, float* out, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) _mm_storeu_ps(out + i, decode4(bytes + PCM24_BYTES * i));
#endif
  for (; i < count; ++i) out[i] = decode(bytes + PCM24_BYTES * i);
}

void floats_to_pcm24(const float* in, unsigned char* bytes, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) encode4(_mm_loadu_ps(in + i), bytes + PCM24_BYTES * i);
#endif
  for (; i < count; ++i) put(to_int32(in[i]), bytes + PCM24_BYTES * i);
}

void stereo_pcm24_to_floats(const unsigned char* bytes, float* left, float* right, std::size_t frames) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= frames; i += 4) {
    const __m128 a = decode4(bytes + 2 * PCM24_BYTES * i);       // l0 r0 l1 r1
    const __m128 b = decode4(bytes + 2 * PCM24_BYTES * i + 12);  // l2 r2 l3 r3
    _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
#endif
  for (; i < frames; ++i) {
    left[i] = decode(bytes + 2 * PCM24_BYTES * i);
    right[i] = decode(bytes + 2 * PCM24_BYTES * i + PCM24_BYTES);
  }
}

void stereo_floats_to_pcm24(const float* left, const float* right, unsigned char* bytes, std::size_t frames) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= frames; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m128 r = _mm_loadu_ps(right + i);
    encode4(_mm_unpacklo_ps(l, r), bytes + 2 * PCM24_BYTES * i);
    encode4(_mm_unpackhi_ps(l, r), bytes + 2 * PCM24_BYTES * i + 12);
  }
#endif
  for (; i < frames; ++i) {
    put(to_int32(left[i]), bytes + 2 * PCM24_BYTES * i);
    put(to_int32(right[i]), bytes + 2 * PCM24_BYTES * i + PCM24_BYTES);
  }
}

}  // namespace zp::cli

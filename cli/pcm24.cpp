#include "cli/pcm24.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zp::cli {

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

namespace {

// A sample's three bytes at `bytes` as the low bits of a word stored whole
// (little-endian): the bytes past them are overwritten by the next sample's.
std::uint64_t low24(std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFFFFFu; }

}  // namespace

void pcm24_frames(const std::int32_t* const* samples, std::size_t channels, unsigned char* bytes,
                  std::size_t frames) {
  if (channels == 2) {  // a frame's six bytes as one eight-byte word
    const std::int32_t* left = samples[0];
    const std::int32_t* right = samples[1];
    std::size_t i = 0;
#if defined(__SSE2__)
    // Two frames' words a vector: each 64-bit lane left | right << 24.
    const __m128i bits24 = _mm_set1_epi32(0xFFFFFF);
    const __m128i lefts = _mm_set_epi32(0, -1, 0, -1);
    const auto put2 = [&](__m128i pairs, unsigned char* at) {
      const __m128i v = _mm_and_si128(pairs, bits24);
      const __m128i words = _mm_or_si128(_mm_and_si128(v, lefts), _mm_srli_epi64(_mm_andnot_si128(lefts, v), 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), words);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 2 * PCM24_BYTES), _mm_unpackhi_epi64(words, words));
    };
    for (; i + 4 <= frames; i += 4) {
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
      put2(_mm_unpacklo_epi32(l, r), bytes + 2 * PCM24_BYTES * i);
      put2(_mm_unpackhi_epi32(l, r), bytes + 2 * PCM24_BYTES * (i + 2));
    }
#endif
    for (; i < frames; ++i) {
      const std::uint64_t frame = low24(left[i]) | low24(right[i]) << 24;
      std::memcpy(bytes + 2 * PCM24_BYTES * i, &frame, sizeof frame);
    }
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t c = 0; c < channels; ++c) {
      const auto word = static_cast<std::uint32_t>(low24(samples[c][i]));
      std::memcpy(bytes + PCM24_BYTES * (channels * i + c), &word, sizeof word);
    }
  }
}

}  // namespace zp::cli

// 24-bit PCM as the bytes of a little-endian file: libsndfile's own
// conversions to and from its normalised floats, done here over a whole
// block so that the tool can read and write such files raw. The same values
// as libsndfile's sf_readf_float and sf_writef_float (with clipping on).
#pragma once

#include <sndfile.h>

#include <cstddef>

namespace zp::cli {

inline constexpr std::size_t PCM24_BYTES = 3;      // bytes per sample
inline constexpr std::size_t PCM24_PADDING = 4;    // bytes a buffer holds past its samples

// Whether `file`, opened with `format`, holds 24-bit PCM samples as
// little-endian bytes that sf_read_raw and sf_write_raw pass as they are
// (WAV, WAVE_FORMAT_EXTENSIBLE, RF64 and Wave64 files on a little-endian host).
bool is_raw_pcm24(SNDFILE* file, int format);

// out[i] = the i-th sample of `bytes` as a float in [-1, 1): its value / 2^23.
// Reads up to PCM24_PADDING bytes past the last sample (never uses them).
void pcm24_to_floats(const unsigned char* bytes, float* out, std::size_t count);

// The bytes of in[i] x 2^31 rounded to the nearest integer (ties to even)
// and held to the 32-bit range, of which the top 24 bits are kept; a NaN
// becomes the most negative sample. Writes up to PCM24_PADDING bytes past
// the last sample.
void floats_to_pcm24(const float* in, unsigned char* bytes, std::size_t count);

// The same for stereo, split into (or joined from) its two channels on the way.
void stereo_pcm24_to_floats(const unsigned char* bytes, float* left, float* right, std::size_t frames);
void stereo_floats_to_pcm24(const float* left, const float* right, unsigned char* bytes, std::size_t frames);

}  // namespace zp::cli

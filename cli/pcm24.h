// 24-bit PCM as the bytes of a little-endian file, which the tool reads and
// writes raw: which files hold it so, and the library's 24-bit results
// (capi/pcm24_processing.h) put together again as a file's frames, on a
// little-endian host (which is_raw_pcm24 asks for). The
// library takes the samples straight from the bytes read.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>

namespace zp::cli {

inline constexpr std::size_t PCM24_BYTES = 3;      // bytes per sample
inline constexpr std::size_t PCM24_PADDING = 8;    // bytes a buffer holds past its samples

// Whether `file`, opened with `format`, holds 24-bit PCM samples as
// little-endian bytes that sf_read_raw and sf_write_raw pass as they are
// (WAV, WAVE_FORMAT_EXTENSIBLE, RF64 and Wave64 files on a little-endian host).
bool is_raw_pcm24(SNDFILE* file, int format);

// The bytes of `frames` frames of `channels` channels, channel c's samples
// (24-bit values, -2^23..2^23 - 1) at samples[c]. Writes up to
// PCM24_PADDING bytes past the last frame.
void pcm24_frames(const std::int32_t* const* samples, std::size_t channels, unsigned char* bytes,
                  std::size_t frames);

}  // namespace zp::cli

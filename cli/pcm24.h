// 24-bit PCM as the bytes of a little-endian file, which the tool reads and
// writes raw on a little-endian host: which files hold it so. The library
// (capi/pcm24_processing.h) takes the samples straight from the bytes read
// and frames its 24-bit results as bytes again.
#pragma once

#include <sndfile.h>

#include <cstddef>

namespace zp::cli {

inline constexpr std::size_t PCM24_BYTES = 3;      // bytes per sample
inline constexpr std::size_t PCM24_PADDING = 8;    // bytes a buffer holds past its samples

// Whether `file`, opened with `format`, holds 24-bit PCM samples as
// little-endian bytes that sf_read_raw and sf_write_raw pass as they are
// (WAV, WAVE_FORMAT_EXTENSIBLE, RF64 and Wave64 files on a little-endian host).
bool is_raw_pcm24(SNDFILE* file, int format);

}  // namespace zp::cli

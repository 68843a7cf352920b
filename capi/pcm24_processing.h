// The library's entry for 24-bit PCM as a file's bytes hold it, for the
// tool built in this tree (not installed, not part of zerophase.h): the
// samples go from their bytes straight into the engine and back out as
// integers, with the values zp_process_float gives for the same samples as
// libsndfile reads and writes them as floats, and framed as bytes again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capi/zerophase.h"

namespace zp {

// Processes `count` 24-bit little-endian samples, sample i at in + i x
// `stride` bytes (the byte after each is read and unused, so the last needs
// one more), into out[i], the result's 24-bit value (-2^23..2^23 - 1): the
// sample that libsndfile writes (clipping on) for the float that
// zp_process_float gives for sample / 2^23. Little-endian hosts only.
void process_pcm24(zp_processor* p, const unsigned char* in, std::size_t stride, std::int32_t* out,
                   std::size_t count);

// The bytes of `frames` frames of `channels` channels, channel c's 24-bit
// values (as process_pcm24 gives them) at samples[c], as a little-endian
// file holds them. Writes up to 4 bytes past the last frame.
void pcm24_frames(const std::int32_t* const* samples, std::size_t channels, unsigned char* bytes,
                  std::size_t frames);

}  // namespace zp

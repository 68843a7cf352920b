// The bitrate of lossy outputs (Vorbis, Opus, MP3): the input's, estimated
// from its size and length, or the one asked for, set through libsndfile's
// encoder controls before the first samples. Owns no file.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>

namespace zp::cli {

// The average bitrate in kb/s of a lossy file of `bytes` bytes holding
// `frames` frames at `rate` Hz; nothing for a lossless one or an unknown size
// or length.
std::optional<double> estimated_bitrate(int format, std::int64_t bytes, sf_count_t frames, int rate);

// Asks the encoder of `out` (opened in `info`'s format, nothing written yet)
// for about `kbps`, kept within what the codec takes; returns the target
// set, nothing for a lossless output or when libsndfile refuses.
std::optional<double> set_bitrate(SNDFILE* out, const SF_INFO& info, double kbps);

}  // namespace zp::cli

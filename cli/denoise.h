// The sample loop of one file: every channel through its own processor,
// in blocks, with the processors' latency taken out and their tail flushed,
// so the output is in step with the input and exactly as long. Owns the
// processors, the block buffers and the threads that share a file's
// channels; opening and naming are not here.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capi/processor_settings.h"

namespace zp::cli {

// Frames read, processed and written at a time: the memory used per channel
// is a few of these blocks whatever the file's length.
inline constexpr sf_count_t BLOCK_FRAMES = 65536;
// Frames of a block that one thread with several channels runs through
// each of them before the next, so that the next channel reads the piece's
// samples while they are still in the cache, and the results are joined
// while they are.
inline constexpr std::size_t PIECE_FRAMES = 8192;

// One processor per channel at `rate` Hz, set as `settings` says; none and
// the library's reason (zp_strerror) when one cannot be made.
std::vector<Processor> make_processors(int rate, int channels, const ProcessorSettings& settings,
                                       std::string& reason);

// True for inputs processed as 16-bit integers, so their result is the
// library's int16 result exactly; every other sample type goes through the
// float path at its own precision.
bool uses_int16_path(int input_format);

// The two sample paths, 16-bit integers and floats: `n` frames as
// libsndfile reads and writes them, and `n` samples as the library
// processes them.
inline sf_count_t read_frames(SNDFILE* f, short* s, sf_count_t n) { return sf_readf_short(f, s, n); }
inline sf_count_t read_frames(SNDFILE* f, float* s, sf_count_t n) { return sf_readf_float(f, s, n); }
inline sf_count_t write_frames(SNDFILE* f, const short* s, sf_count_t n) { return sf_writef_short(f, s, n); }
inline sf_count_t write_frames(SNDFILE* f, const float* s, sf_count_t n) { return sf_writef_float(f, s, n); }
inline void process(zp_processor* p, const short* in, short* out, std::size_t n) { zp_process_int16(p, in, out, n); }
inline void process(zp_processor* p, const float* in, float* out, std::size_t n) { zp_process_float(p, in, out, n); }

// Called after each block with the number of input frames consumed so far.
using ProgressCallback = std::function<void(sf_count_t frames_done)>;

// Reads `in` to its end through `processors` (one per channel, fresh from
// make_processors) and writes the result to `out`, which has the same
// channel count. With `threads` above 1 the channels, the reading and the
// writing are shared among up to that many threads, the calling one among
// them (never more run at once); the bytes are the same for any count. Returns the reason on a read or write
// failure (naming the side: "reading: ...", "writing: ..."), else empty.
std::string denoise(SNDFILE* in, const SF_INFO& in_info, SNDFILE* out, std::vector<Processor>& processors,
                    unsigned threads, const ProgressCallback& progress);

}  // namespace zp::cli

// The two ends of the offline programs' file format: reading the values a run
// needs from a 16-bit PCM WAV input (walking its RIFF chunks, refusing what
// cannot be processed correctly) and writing the fixed 44-byte header that
// starts every output. It owns no file: callers open and close the streams.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zp {

inline constexpr int OUTPUT_HEADER_BYTES = 44;

// What a run takes from its input.
struct WavInfo {
  std::uint16_t channels = 0;
  std::int32_t sample_rate = 0;    // kept bit for bit, printed as a signed value
  std::uint32_t data_bytes = 0;    // size field of the "data" chunk
  std::uint32_t sample_count = 0;  // samples per channel: (data_bytes / 2) / channels
};

struct WavHeaderRead {
  WavInfo info;
  const char* refusal = nullptr;  // null when the input can be processed, else why not
};

// Walks the chunks of an input opened for binary reading: channels and rate
// from "fmt " wherever it stands, data_bytes from "data"; other chunks before
// "data" are skipped. On success the stream is left at the first byte of the
// data chunk's samples. Reads sequentially only, so it never seeks.
WavHeaderRead read_wav_header(std::FILE* input);

// Writes the 44-byte PCM 16-bit header for channels x sample_count samples.
// Returns false when the stream did not accept all 44 bytes.
bool write_wav_header(std::FILE* output, std::uint16_t channels, std::int32_t sample_rate,
                      std::uint32_t sample_count);

}  // namespace zp

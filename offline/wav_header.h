// The two ends of the offline programs' file format: reading the values a run
// needs from a 16-bit PCM WAV input (walking its RIFF chunks, refusing what
// cannot be processed correctly) and writing the fixed 44-byte header that
// starts every output. It owns no file: callers open and close the streams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zp {

inline constexpr int OUTPUT_HEADER_BYTES = 44;
inline constexpr std::uint16_t MAX_CHANNELS = 2;  // the offline run's mono or stereo
inline constexpr std::int32_t MAX_SAMPLE_RATE = 2147483647;  // Hz; 0 is refused as well
// The RIFF size field holds the data size + 36; both are unsigned 32-bit.
inline constexpr std::uint64_t MAX_OUTPUT_DATA_BYTES = 0xFFFFFFFFULL - 36U;

// What a run takes from its input.
struct WavInfo {
  std::uint16_t channels = 0;
  std::int32_t sample_rate = 0;    // 1..MAX_SAMPLE_RATE, kept bit for bit
  std::uint32_t data_bytes = 0;    // size field of the "data" chunk, as declared
  std::uint32_t sample_count = 0;  // samples per channel that data_bytes declares
};

struct WavHeaderRead {
  WavInfo info;
  std::string refusal;  // empty when the input can be processed, else why not
};

// Whole sample positions (samples per channel) in `bytes` of 16-bit samples:
// a trailing partial position, such as a lone left sample or a pad byte, is
// not counted.
inline std::uint32_t whole_positions(std::uint32_t bytes, std::uint16_t channels) {
  return (bytes / 2U) / channels;
}

// The data size of an output of channels x sample_count 16-bit samples, in 64
// bits so it never wraps; it fits a WAV file when <= MAX_OUTPUT_DATA_BYTES.
inline std::uint64_t output_data_bytes(std::uint16_t channels, std::uint32_t sample_count) {
  return std::uint64_t{channels} * sample_count * 2U;
}

// Walks the chunks of an input opened for binary reading: channels and rate
// from "fmt " wherever it stands, data_bytes from "data"; other chunks before
// "data" are skipped. On success the stream is left at the first byte of the
// data chunk's samples. Reads sequentially only, so it never seeks.
WavHeaderRead read_wav_header(std::FILE* input);

// Writes the 44-byte PCM 16-bit header for channels x sample_count samples.
// Returns false, having written nothing, when that output does not fit a WAV
// file's sizes, and false when the stream did not accept all 44 bytes.
bool write_wav_header(std::FILE* output, std::uint16_t channels, std::int32_t sample_rate,
                      std::uint32_t sample_count);

}  // namespace zp

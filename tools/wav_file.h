// Whole 16-bit PCM WAV files in memory, for the tests and the demo's tools:
// read through the offline programs' header reader (so files with extra
// chunks, as hosts and sox write them, are fine) and written with its
// canonical 44-byte header. It owns no state; each call opens and closes
// its file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zp::wav_file {

struct Wav16 {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved, channels to a frame
  std::string error;                  // empty when the file was read whole
};

// The whole file; on failure `error` says why (and samples holds what was read).
Wav16 read_wav16(const std::filesystem::path& path);

// samples interleaved, channels (1 or 2) to a frame. Empty on success, else why not.
std::string write_wav16(const std::filesystem::path& path, int rate, const std::vector<std::int16_t>& samples,
                        int channels = 1);

}  // namespace zp::wav_file

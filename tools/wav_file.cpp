// Samples little-endian, two bytes each, after the header.
#include "tools/wav_file.h"

#include <array>
#include <cstdio>

#include "offline/wav_header.h"

namespace zp::wav_file {

Wav16 read_wav16(const std::filesystem::path& path) {
  Wav16 wav;
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (f == nullptr) {
    wav.error = "cannot open " + path.string();
    return wav;
  }
  // The sample loop below reads on from where this call leaves the file position, so nothing may
  // move it in between.
  const WavHeaderRead header = read_wav_header(f);
  if (!header.refusal.empty()) {
    wav.error = path.string() + ": " + header.refusal;
  } else {
    wav.rate = header.info.sample_rate;
    wav.channels = header.info.channels;
    // Two bytes make a sample, so an odd last byte is dropped: 7 data bytes give 3 samples.
    wav.samples.resize(header.info.data_bytes / 2);
    std::array<unsigned char, 2> bytes{};
    std::size_t n = 0;
    for (; n < wav.samples.size() && std::fread(bytes.data(), 1, 2, f) == 2; ++n) {
      // The cast brings back the sign: bytes FE FF join to 65534, which becomes -2.
      wav.samples[n] = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
    }
    // Cuts off the zeros left by the first resize when the data ends early.
    wav.samples.resize(n);
  }
  std::fclose(f);
  return wav;
}

std::string write_wav16(const std::filesystem::path& path, int rate, const std::vector<std::int16_t>& samples,
                        int channels) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return "cannot create " + path.string();
  // The header takes frames, not samples: 6 samples in 2 channels are 3 frames.
  bool ok = write_wav_header(f, static_cast<std::uint16_t>(channels), rate,
                             static_cast<std::uint32_t>(samples.size() / static_cast<std::size_t>(channels)));
  for (std::size_t i = 0; ok && i < samples.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(samples[i]);
    const std::array<unsigned char, 2> bytes = {static_cast<unsigned char>(u & 0xFF),
                                                static_cast<unsigned char>(u >> 8)};
    ok = std::fwrite(bytes.data(), 1, 2, f) == 2;
  }
  // Closing comes first so that it happens even after a failed write; buffered bytes may only fail
  // to reach the disk here.
  ok = std::fclose(f) == 0 && ok;
  return ok ? std::string() : "cannot write " + path.string();
}

}  // namespace zp::wav_file

// speex_runner in.wav out.wav: the peer of the side-by-side benchmark.
// SpeexDSP's noise suppressor (speex_preprocess_run, denoise on, everything
// else at its defaults) over a 16-bit mono WAV file in 20 ms frames, written
// as a WAV file of the same length. A benchmark tool only; no program links
// SpeexDSP. An input it cannot take, or whose data chunk ends before the
// samples it declares, is an error (status 1, no output): a timing over fewer
// samples than the engine's programs read would not compare.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/speex_suppressor.h"
#include "offline/wav_header.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: speex_runner in.wav out.wav\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const zp::WavHeaderRead header = zp::read_wav_header(in);
  if (!header.refusal.empty() || header.info.channels != 1) {
    const std::string why = header.refusal.empty() ? std::to_string(header.info.channels) + " channels"
                                                   : header.refusal;
    std::fprintf(stderr, "%s: not a 16-bit mono WAV file (%s)\n", argv[1], why.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const int rate = header.info.sample_rate;
  zp::bench::SpeexSuppressor suppressor(rate);

  bool ok = zp::write_wav_header(out, 1, rate, header.info.sample_count);
  std::vector<spx_int16_t> samples(static_cast<std::size_t>(suppressor.frame_samples()));
  std::uint32_t left = header.info.sample_count;
  bool cut = false;
  while (ok && left > 0) {
    const std::size_t want = left < samples.size() ? left : samples.size();
    const std::size_t got = std::fread(samples.data(), sizeof(spx_int16_t), want, in);
    if (got < want) {
      cut = true;
      break;
    }
    // The last frame may be partial: zeros after the file's samples.
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(got), samples.end(), 0);
    suppressor.run(samples.data());
    ok = std::fwrite(samples.data(), sizeof(spx_int16_t), want, out) == want;
    left -= static_cast<std::uint32_t>(want);
  }
  if (cut) {
    if (std::ferror(in) != 0) {
      std::perror(argv[1]);
    } else {
      std::fprintf(stderr, "%s: the data chunk ends before the %u samples it declares\n", argv[1],
                   static_cast<unsigned>(header.info.sample_count));
    }
    std::fclose(in);
    std::fclose(out);
    std::remove(argv[2]);
    return 1;
  }
  std::fclose(in);
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}

// libFuzzer harness for the WAV header reader: any bytes as an input stream.
// Beyond surviving them it checks what an accepted header promises: one or
// two channels, a sample count that the declared data size holds, the stream
// left inside the file; and that the output header written for those values
// reads back as the same values, or is refused when its sizes would not fit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "offline/wav_header.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_wav_header: %s\n", what);
    std::abort();
  }
}

// A refusal is shown to users after "Cannot read <path>: ": printable ASCII only.
bool printable(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return !text.empty();
}

void check_round_trip(const zp::WavInfo& info) {
  unsigned char header[zp::OUTPUT_HEADER_BYTES + 1] = {};
  std::FILE* out = fmemopen(header, sizeof header, "wb");
  require(out != nullptr, "fmemopen for the output header failed");
  const bool fits = zp::output_data_bytes(info.channels, info.sample_count) <= zp::MAX_OUTPUT_DATA_BYTES;
  const bool written = zp::write_wav_header(out, info.channels, info.sample_rate, info.sample_count);
  const long length = std::ftell(out);
  std::fclose(out);
  require(written == fits, "the output header was written although it does not fit, or refused although it does");
  require(length == (written ? zp::OUTPUT_HEADER_BYTES : 0), "the output header has the wrong length");
  if (!written) return;

  std::FILE* in = fmemopen(header, zp::OUTPUT_HEADER_BYTES, "rb");
  require(in != nullptr, "fmemopen for reading back failed");
  const zp::WavHeaderRead back = zp::read_wav_header(in);
  const long position = std::ftell(in);
  std::fclose(in);
  require(back.refusal.empty(), "the header written for an accepted input is refused");
  require(back.info.channels == info.channels, "channels do not read back");
  require(back.info.sample_rate == info.sample_rate, "sample rate does not read back");
  require(back.info.sample_count == info.sample_count, "sample count does not read back");
  require(back.info.data_bytes == zp::output_data_bytes(info.channels, info.sample_count),
          "data size does not read back");
  require(position == zp::OUTPUT_HEADER_BYTES, "samples of the written header do not start at byte 44");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char empty = 0;  // fmemopen needs a buffer even for no bytes
  void* bytes = size != 0 ? const_cast<std::uint8_t*>(data) : &empty;
  std::FILE* in = fmemopen(bytes, size, "rb");
  require(in != nullptr, "fmemopen failed");
  const zp::WavHeaderRead read = zp::read_wav_header(in);
  const long position = std::ftell(in);
  std::fclose(in);

  if (!read.refusal.empty()) {
    require(printable(read.refusal), "a refusal holds a character that is not printable");
    return 0;
  }
  const zp::WavInfo& info = read.info;
  require(info.channels == 1 || info.channels == 2, "an accepted input has neither 1 nor 2 channels");
  require(info.sample_count == zp::whole_positions(info.data_bytes, info.channels),
          "sample count is not the whole positions of the data size");
  require(position >= 44 && static_cast<std::size_t>(position) <= size,
          "the stream is not left inside the file at the first sample");
  check_round_trip(info);
  return 0;
}

// RIFF chunk walk of the input and the fixed output header. All multi-byte
// fields are little-endian; bytes are assembled by hand so the host's byte
// order never matters.
#include "offline/wav_header.h"

#include <array>
#include <cstring>
#include <string>

namespace zp {
namespace {

constexpr std::size_t RIFF_HEADER_BYTES = 12;   // "RIFF", size, "WAVE"
constexpr std::size_t CHUNK_HEADER_BYTES = 8;   // tag, size
constexpr std::size_t FORMAT_BYTES = 16;        // the fields every "fmt " chunk has
constexpr std::size_t EXTENSIBLE_FORMAT_BYTES = 40;
constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr std::uint16_t BITS_PER_SAMPLE = 16;
// KSDATAFORMAT_SUBTYPE_PCM as it lies in the file, at byte 24 of an extensible "fmt ".
constexpr std::array<unsigned char, 16> PCM_SUBFORMAT = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr std::array<unsigned char, 4> FORMAT_TAG = {'f', 'm', 't', ' '};

constexpr const char* ENDS_INSIDE_HEADER = "the file ends inside its header";

std::uint16_t get_u16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get_u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put_u16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void put_u32(unsigned char* p, std::uint32_t v) {
  put_u16(p, v & 0xFFFF);
  put_u16(p + 2, v >> 16);
}
bool tag_is(const unsigned char* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Reads past count bytes; sequential reads work on any stream, pipes included.
// False when the stream ends first.
bool skip_bytes(std::FILE* input, std::uint64_t count) {
  std::array<unsigned char, 256> scratch;
  while (count > 0) {
    const std::size_t step = count < scratch.size() ? static_cast<std::size_t>(count) : scratch.size();
    if (std::fread(scratch.data(), 1, step, input) != step) return false;
    count -= step;
  }
  return true;
}

// Skips the rest of a chunk body of `size` bytes of which `already_read` have
// been read, and the pad byte that follows an odd size. False when the body
// runs past the end of the file; a missing pad byte is only the end of the
// file, which the next chunk header read finds.
bool skip_chunk_rest(std::FILE* input, std::uint32_t size, std::size_t already_read) {
  if (!skip_bytes(input, std::uint64_t{size} - already_read)) return false;
  if (size % 2 != 0) skip_bytes(input, 1);
  return true;
}

// Names a chunk in a message: its tag in quotes, bytes that are not printable
// ASCII shown as '?' so that a damaged file cannot write control characters.
std::string runs_past_end(const unsigned char* tag) {
  std::string text = "the \"";
  for (int i = 0; i < 4; ++i) {
    text += (tag[i] >= 0x20 && tag[i] < 0x7F) ? static_cast<char>(tag[i]) : '?';
  }
  text += "\" chunk runs past the end of the file";
  return text;
}

// Reads a "fmt " chunk body of `size` bytes; empty when it describes 16-bit
// PCM in one or two channels.
std::string read_format(std::FILE* input, std::uint32_t size, WavInfo& info) {
  if (size < FORMAT_BYTES) return "\"fmt \" chunk shorter than 16 bytes";
  std::array<unsigned char, EXTENSIBLE_FORMAT_BYTES> body{};
  const std::size_t wanted = size < body.size() ? size : body.size();
  if (std::fread(body.data(), 1, wanted, input) != wanted ||
      !skip_chunk_rest(input, size, wanted)) {
    return runs_past_end(FORMAT_TAG.data());
  }

  const std::uint16_t tag = get_u16(&body[0]);
  const bool pcm = tag == FORMAT_PCM ||
                   (tag == FORMAT_EXTENSIBLE && wanted == EXTENSIBLE_FORMAT_BYTES &&
                    std::memcmp(&body[24], PCM_SUBFORMAT.data(), PCM_SUBFORMAT.size()) == 0);
  if (!pcm) return "not PCM audio";
  if (get_u16(&body[14]) != BITS_PER_SAMPLE) return "not 16 bits per sample";
  info.channels = get_u16(&body[2]);
  const std::uint32_t rate = get_u32(&body[4]);
  if (info.channels == 0) return "channel count is 0";
  if (info.channels > MAX_CHANNELS) {
    return std::to_string(info.channels) + " channels; only 1 or 2 can be processed";
  }
  // No frame can be timed at 0 Hz, and a rate past the signed 32-bit range
  // would be reported and written as a negative one.
  if (rate == 0) return "sample rate is 0 Hz";
  if (rate > static_cast<std::uint32_t>(MAX_SAMPLE_RATE)) {
    return "sample rate " + std::to_string(rate) + " Hz is beyond " + std::to_string(MAX_SAMPLE_RATE) + " Hz";
  }
  info.sample_rate = static_cast<std::int32_t>(rate);
  return {};
}

}  // namespace

WavHeaderRead read_wav_header(std::FILE* input) {
  WavHeaderRead result;
  std::array<unsigned char, RIFF_HEADER_BYTES> riff{};
  if (std::fread(riff.data(), 1, riff.size(), input) != riff.size()) {
    result.refusal = ENDS_INSIDE_HEADER;
    return result;
  }
  if (!tag_is(&riff[0], "RIFF") || !tag_is(&riff[8], "WAVE")) {
    result.refusal = "not a RIFF/WAVE file";
    return result;
  }

  bool have_format = false;
  for (;;) {
    std::array<unsigned char, CHUNK_HEADER_BYTES> chunk{};
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), input);
    if (got == 0) {
      result.refusal = have_format ? "no \"data\" chunk" : "no \"fmt \" chunk";
      return result;
    }
    if (got < chunk.size()) {
      result.refusal = ENDS_INSIDE_HEADER;
      return result;
    }
    const std::uint32_t size = get_u32(&chunk[4]);
    if (tag_is(&chunk[0], "data")) {
      if (!have_format) {
        result.refusal = "\"data\" chunk before the \"fmt \" chunk";
        return result;
      }
      // A data chunk that runs past the end of the file is the run's to
      // handle: it processes what is there.
      result.info.data_bytes = size;
      result.info.sample_count = whole_positions(size, result.info.channels);
      return result;  // the stream now stands at the first sample
    }
    if (tag_is(&chunk[0], "fmt ") && !have_format) {
      result.refusal = read_format(input, size, result.info);
      if (!result.refusal.empty()) return result;
      have_format = true;
    } else if (!skip_chunk_rest(input, size, 0)) {
      result.refusal = runs_past_end(&chunk[0]);
      return result;
    }
  }
}

bool write_wav_header(std::FILE* output, std::uint16_t channels, std::int32_t sample_rate,
                      std::uint32_t sample_count) {
  const std::uint64_t data_bytes = output_data_bytes(channels, sample_count);
  if (data_bytes > MAX_OUTPUT_DATA_BYTES) return false;
  const auto data_size = static_cast<std::uint32_t>(data_bytes);
  // The rate fields are not sizes: each keeps the low bits of its 32-bit product.
  const std::uint32_t rate_bits = static_cast<std::uint32_t>(sample_rate);
  std::array<unsigned char, OUTPUT_HEADER_BYTES> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put_u32(&h[4], data_size + 36U);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put_u32(&h[16], FORMAT_BYTES);
  put_u16(&h[20], FORMAT_PCM);
  put_u16(&h[22], channels);
  put_u32(&h[24], rate_bits);
  put_u32(&h[28], channels * rate_bits * 2U);
  put_u16(&h[32], (channels * 2U) & 0xFFFF);
  put_u16(&h[34], BITS_PER_SAMPLE);
  std::memcpy(&h[36], "data", 4);
  put_u32(&h[40], data_size);
  return std::fwrite(h.data(), 1, h.size(), output) == h.size();
}

}  // namespace zp

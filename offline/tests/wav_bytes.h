// WAV files built byte by byte for the offline tests, independently of the
// code under test: canonical files, files with other chunks or a longer
// "fmt ", and the inputs that the programs must refuse (unsupported formats,
// more than two channels, chunks that run past the end of the file), with the
// reason each refusal names; and the reading back of a 32-bit field, for the
// tests and the fuzzers that check the headers the programs write.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zp::test {

using Bytes = std::vector<unsigned char>;

inline void put_u16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
inline void put_u32(Bytes& b, std::uint32_t v) {
  put_u16(b, v & 0xFFFF);
  put_u16(b, v >> 16);
}
// The little-endian 32-bit field at byte `at` of `b`.
inline std::uint32_t get_u32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void put_text(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes sample_bytes(const std::vector<std::int16_t>& samples) {
  Bytes b;
  for (const std::int16_t s : samples) put_u16(b, static_cast<std::uint16_t>(s));
  return b;
}

// A chunk: tag, size, body, and the pad byte that follows an odd-sized body.
inline Bytes chunk(const std::string& tag, const Bytes& body) {
  Bytes b;
  put_text(b, tag);
  put_u32(b, static_cast<std::uint32_t>(body.size()));
  append(b, body);
  if (body.size() % 2 != 0) b.push_back(0);
  return b;
}

inline Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  put_text(body, "WAVE");
  for (const Bytes& c : chunks) append(body, c);
  Bytes b;
  put_text(b, "RIFF");
  put_u32(b, static_cast<std::uint32_t>(body.size()));
  append(b, body);
  return b;
}

// The 16 fields every "fmt " chunk starts with.
inline Bytes format_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                         std::uint16_t bits) {
  Bytes b;
  put_u16(b, tag);
  put_u16(b, channels);
  put_u32(b, rate);
  put_u32(b, rate * channels * (bits / 8U));
  put_u16(b, static_cast<std::uint32_t>(channels * (bits / 8U)));
  put_u16(b, bits);
  return b;
}

// WAVE_FORMAT_EXTENSIBLE, 40 bytes, with the first field of its sub-format
// GUID (1 for PCM, 3 for IEEE float); the rest of the GUID is the standard tail.
inline Bytes extensible_format_body(std::uint16_t channels, std::uint32_t rate,
                                    std::uint16_t bits, std::uint16_t sub_format) {
  Bytes b = format_body(0xFFFE, channels, rate, bits);
  put_u16(b, 22);    // cbSize
  put_u16(b, bits);  // valid bits per sample
  put_u32(b, channels == 1 ? 0x4 : 0x3);  // channel mask
  put_u16(b, sub_format);
  const Bytes guid_tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  append(b, guid_tail);
  return b;
}

// The canonical 44-byte layout: "fmt " of 16 bytes, "data" at byte 36 with
// the given size field, then the samples (however many the size says or not).
inline Bytes canonical_wav(std::uint16_t channels, std::uint32_t rate, std::uint32_t data_bytes,
                           const std::vector<std::int16_t>& samples = {}) {
  Bytes b;
  put_text(b, "RIFF");
  put_u32(b, data_bytes + 36);
  put_text(b, "WAVEfmt ");
  put_u32(b, 16);
  append(b, format_body(1, channels, rate, 16));
  put_text(b, "data");
  put_u32(b, data_bytes);
  append(b, sample_bytes(samples));
  return b;
}

struct RefusalCase {
  const char* name;
  Bytes file;
  const char* reason;  // as it follows "Cannot read <path>: "
};

inline std::vector<RefusalCase> refusal_cases() {
  const Bytes pcm = format_body(1, 1, 16000, 16);
  const Bytes data = chunk("data", sample_bytes({1, 2, 3, 4}));
  Bytes text;
  put_text(text, "hello, this is plain text\n");
  Bytes avi;
  put_text(avi, "RIFF");
  put_u32(avi, 28);
  put_text(avi, "AVI ");
  append(avi, chunk("fmt ", pcm));
  Bytes cut_in_fmt = canonical_wav(1, 16000, 8, {1, 2, 3, 4});
  cut_in_fmt.resize(30);
  Bytes cut_in_data_header = riff({chunk("fmt ", pcm)});
  put_text(cut_in_data_header, "data");
  // A chunk whose size field claims more than the file holds, then the data.
  const auto overlong = [&](const std::string& tag, std::uint32_t size) {
    Bytes b;
    put_text(b, tag);
    put_u32(b, size);
    append(b, Bytes(20, 'x'));
    append(b, data);
    return b;
  };
  Bytes fmt_overlong;
  put_text(fmt_overlong, "fmt ");
  put_u32(fmt_overlong, 0xFFFFFFF0U);
  append(fmt_overlong, pcm);
  append(fmt_overlong, data);
  return {
      {"empty file", {}, "the file ends inside its header"},
      {"plain text", text, "not a RIFF/WAVE file"},
      {"RIFF but not WAVE", avi, "not a RIFF/WAVE file"},
      {"no fmt chunk", riff({chunk("LIST", Bytes(10, 'x'))}), "no \"fmt \" chunk"},
      {"data before fmt", riff({data, chunk("fmt ", pcm)}),
       "\"data\" chunk before the \"fmt \" chunk"},
      {"no data chunk", riff({chunk("fmt ", pcm), chunk("LIST", Bytes(4, 'x'))}),
       "no \"data\" chunk"},
      {"IEEE float", riff({chunk("fmt ", format_body(3, 1, 16000, 32)), data}), "not PCM audio"},
      {"extensible float", riff({chunk("fmt ", extensible_format_body(1, 16000, 32, 3)), data}),
       "not PCM audio"},
      {"extensible cut short", riff({chunk("fmt ", format_body(0xFFFE, 1, 16000, 16)), data}),
       "not PCM audio"},
      {"8-bit PCM", riff({chunk("fmt ", format_body(1, 1, 16000, 8)), data}),
       "not 16 bits per sample"},
      {"24-bit PCM", riff({chunk("fmt ", format_body(1, 2, 48000, 24)), data}),
       "not 16 bits per sample"},
      {"zero channels", riff({chunk("fmt ", format_body(1, 0, 16000, 16)), data}),
       "channel count is 0"},
      {"sample rate 0", riff({chunk("fmt ", format_body(1, 1, 0, 16)), data}), "sample rate is 0 Hz"},
      {"sample rate 2^31", riff({chunk("fmt ", format_body(1, 2, 2147483648U, 16)), data}),
       "sample rate 2147483648 Hz is beyond 2147483647 Hz"},
      {"sample rate 4e9", riff({chunk("fmt ", format_body(1, 1, 4000000000U, 16)), data}),
       "sample rate 4000000000 Hz is beyond 2147483647 Hz"},
      {"fmt shorter than 16 bytes", riff({chunk("fmt ", Bytes(pcm.begin(), pcm.begin() + 14)), data}),
       "\"fmt \" chunk shorter than 16 bytes"},
      {"ends inside fmt", cut_in_fmt, "the \"fmt \" chunk runs past the end of the file"},
      {"three channels", riff({chunk("fmt ", format_body(1, 3, 16000, 16)), data}),
       "3 channels; only 1 or 2 can be processed"},
      {"65535 channels", riff({chunk("fmt ", format_body(1, 65535, 16000, 16)), data}),
       "65535 channels; only 1 or 2 can be processed"},
      {"LIST runs past the end", riff({chunk("fmt ", pcm), overlong("LIST", 0xFFFFFFF0U)}),
       "the \"LIST\" chunk runs past the end of the file"},
      {"unprintable tag runs past the end", riff({chunk("fmt ", pcm), overlong(std::string("\x01" "ab\n"), 1000)}),
       "the \"?ab?\" chunk runs past the end of the file"},
      {"fmt runs past the end", riff({fmt_overlong}),
       "the \"fmt \" chunk runs past the end of the file"},
      {"ends inside the data chunk header", cut_in_data_header, "the file ends inside its header"},
  };
}

}  // namespace zp::test

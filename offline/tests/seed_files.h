// The real WAV files that sox and ffmpeg wrote (fuzz/seeds/, made by
// fuzz/make_seeds.sh) and what the offline programs must make of each: the
// values of an accepted header, or the reason for a refusal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zp::test {

struct SeedFile {
  const char* name;
  std::string refusal;         // empty when accepted
  std::uint16_t channels = 0;
  std::int32_t sample_rate = 0;
  std::uint32_t data_bytes = 0;  // as declared
  long data_offset = 0;          // byte of the first sample
  std::uint32_t held = 0;        // whole sample positions the file holds
};

inline std::string seed_path(const char* name) { return std::string(ZP_SEED_DIR) + "/" + name; }

inline std::vector<SeedFile> seed_files() {
  return {
      {"sox_mono_16k.wav", "", 1, 16000, 640, 44, 320},
      {"sox_stereo_44k.wav", "", 2, 44100, 1764, 44, 441},
      {"sox_3ch_extensible.wav", "3 channels; only 1 or 2 can be processed"},
      {"sox_8bit.wav", "not 16 bits per sample"},
      {"sox_24bit_extensible.wav", "not 16 bits per sample"},
      {"sox_float.wav", "not PCM audio"},
      {"ffmpeg_mono_16k.wav", "", 1, 16000, 640, 78, 320},        // LIST before the data
      {"ffmpeg_stereo_title.wav", "", 2, 48000, 1920, 90, 480},
      {"ffmpeg_bext.wav", "", 1, 16000, 640, 688, 320},           // bext and LIST
      {"ffmpeg_6ch_extensible.wav", "6 channels; only 1 or 2 can be processed"},
      {"ffmpeg_pipe.wav", "", 1, 16000, 0xFFFFFFFFU, 78, 320},    // streamed: sizes unknown
      {"edited_list_after_data.wav", "", 1, 16000, 640, 44, 320},
      {"edited_odd_data_size.wav", "", 1, 16000, 639, 44, 319},  // the last byte is the pad
      {"edited_cut.wav", "", 1, 16000, 640, 44, 228},            // 456 of 640 bytes there
  };
}

}  // namespace zp::test

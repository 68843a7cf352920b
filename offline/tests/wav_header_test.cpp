// The output header byte for byte and its size limit, the chunk walk over
// real-world layouts (LIST before "data", a 40-byte extensible "fmt ",
// odd-sized chunks), and every input the programs refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "offline/tests/seed_files.h"
#include "offline/tests/wav_bytes.h"
#include "offline/wav_header.h"
#include "tools/test_support.h"

namespace zp {
namespace {

using test::Bytes;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// An empty file open for update. Not std::tmpfile: Windows' C runtime makes
// that file in the drive's root, which needs administrator rights, and under
// wine it once gave a null FILE in a parallel test run. These live in one
// folder of this test process, removed at its exit.
File scratch_file() {
  static const test_support::TempDir folder;
  static int files = 0;
  const std::filesystem::path file = folder / std::to_string(++files);
  File f(std::fopen(file.string().c_str(), "w+b"), &std::fclose);
  EXPECT_NE(f, nullptr) << file;
  return f;
}

File file_holding(const Bytes& bytes) {
  File f = scratch_file();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}

Bytes written_header(std::uint16_t channels, std::int32_t rate, std::uint32_t sample_count) {
  File f = scratch_file();
  EXPECT_TRUE(write_wav_header(f.get(), channels, rate, sample_count));
  Bytes out(64);
  std::rewind(f.get());
  out.resize(std::fread(out.data(), 1, out.size(), f.get()));
  return out;
}

TEST(WavHeaderTest, OutputHeaderByteForByte) {
  // Mono, 44100 Hz, data size 88200.
  const Bytes mono = {'R', 'I', 'F', 'F', 0xAC, 0x58, 0x01, 0x00, 'W', 'A', 'V', 'E',
                      'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                      0x44, 0xAC, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00, 0x02, 0x00, 0x10, 0x00,
                      'd', 'a', 't', 'a', 0x88, 0x58, 0x01, 0x00};
  // Two channels, 48000 Hz, input data size 192001 (odd): rounded down to 192000.
  const Bytes stereo = {'R', 'I', 'F', 'F', 0x24, 0xEE, 0x02, 0x00, 'W', 'A', 'V', 'E',
                        'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
                        0x80, 0xBB, 0x00, 0x00, 0x00, 0xEE, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00,
                        'd', 'a', 't', 'a', 0x00, 0xEE, 0x02, 0x00};
  struct Example {
    Bytes input;
    std::uint16_t channels;
    std::int32_t rate;
    std::uint32_t sample_count;
    const Bytes& output;
  };
  const Example examples[] = {
      {test::canonical_wav(1, 44100, 88200), 1, 44100, 44100, mono},
      {test::canonical_wav(2, 48000, 192001), 2, 48000, 48000, stereo},
  };
  for (const Example& e : examples) {
    const File in = file_holding(e.input);
    const WavHeaderRead read = read_wav_header(in.get());
    ASSERT_EQ(read.refusal, "");
    EXPECT_EQ(read.info.channels, e.channels);
    EXPECT_EQ(read.info.sample_rate, e.rate);
    EXPECT_EQ(read.info.sample_count, e.sample_count);
    EXPECT_EQ(std::ftell(in.get()), 44);
    EXPECT_EQ(written_header(read.info.channels, read.info.sample_rate, read.info.sample_count),
              e.output);
  }
}

// The sizes never wrap: the largest output the RIFF size field can declare
// is written, one sample position more is refused with nothing written.
TEST(WavHeaderTest, OutputSizesNeverWrap) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t sample_count;
    std::uint32_t data_size;  // 0 where refused
  };
  const Case cases[] = {
      {1, 0x7FFFFFEDU, 0xFFFFFFDAU},  // RIFF size 0xFFFFFFFE
      {1, 0x7FFFFFEEU, 0},
      {2, 0x3FFFFFF6U, 0xFFFFFFD8U},
      {2, 0x3FFFFFF7U, 0},
      {1, 0xFFFFFFFFU, 0},
      {2, 0x80000000U, 0},            // would wrap to a data size of 0 in 32 bits
  };
  for (const Case& c : cases) {
    File f = scratch_file();
    const bool written = write_wav_header(f.get(), c.channels, 16000, c.sample_count);
    EXPECT_EQ(written, c.data_size != 0) << c.channels << " x " << c.sample_count;
    EXPECT_EQ(std::ftell(f.get()), written ? 44 : 0);
    if (!written) continue;
    Bytes h(44);
    std::rewind(f.get());
    ASSERT_EQ(std::fread(h.data(), 1, h.size(), f.get()), h.size());
    EXPECT_EQ(test::get_u32(h, 40), c.data_size);
    EXPECT_EQ(test::get_u32(h, 4), c.data_size + 36U);
  }
}

// The highest rate taken (0 and higher ones are refusal cases) is written
// back bit for bit.
TEST(WavHeaderTest, SampleRateIsKeptBitForBit) {
  const File in = file_holding(test::canonical_wav(1, 2147483647U, 8));
  const WavHeaderRead read = read_wav_header(in.get());
  ASSERT_EQ(read.refusal, "");
  EXPECT_EQ(read.info.sample_rate, 2147483647);
  const Bytes out = written_header(1, read.info.sample_rate, 4);
  EXPECT_EQ(Bytes(out.begin() + 24, out.begin() + 28), Bytes({0xFF, 0xFF, 0xFF, 0x7F}));
}

// The stream must stand at the first sample whatever comes before "data".
TEST(WavHeaderTest, WalksChunksToTheData) {
  const Bytes samples = test::sample_bytes({0x1234, -2, 3});
  Bytes fmt18 = test::format_body(1, 2, 22050, 16);
  test::put_u16(fmt18, 0);  // cbSize of an 18-byte "fmt "
  struct Layout {
    const char* name;
    Bytes file;
    std::uint16_t channels;
    std::int32_t rate;
    long data_offset;
  };
  const Layout layouts[] = {
      {"LIST before data",
       test::riff({test::chunk("fmt ", test::format_body(1, 1, 44100, 16)),
                   test::chunk("LIST", Bytes(26, 'i')), test::chunk("data", samples)}),
       1, 44100, 78},
      {"extensible fmt of 40 bytes",
       test::riff({test::chunk("fmt ", test::extensible_format_body(2, 48000, 16, 1)),
                   test::chunk("data", samples)}),
       2, 48000, 68},
      {"odd-sized chunk and its pad byte, fmt after it",
       test::riff({test::chunk("junk", Bytes(5, 'j')),
                   test::chunk("fmt ", test::format_body(1, 1, 8000, 16)),
                   test::chunk("data", samples)}),
       1, 8000, 58},
      {"fmt of 18 bytes, fact chunk", 
       test::riff({test::chunk("fmt ", fmt18), test::chunk("fact", Bytes(4, 0)),
                   test::chunk("data", samples)}),
       2, 22050, 58},
  };
  for (const Layout& l : layouts) {
    const File in = file_holding(l.file);
    const WavHeaderRead read = read_wav_header(in.get());
    ASSERT_EQ(read.refusal, "") << l.name;
    EXPECT_EQ(read.info.channels, l.channels) << l.name;
    EXPECT_EQ(read.info.sample_rate, l.rate) << l.name;
    EXPECT_EQ(read.info.data_bytes, 6U) << l.name;
    EXPECT_EQ(read.info.sample_count, 3U / l.channels) << l.name;
    EXPECT_EQ(std::ftell(in.get()), l.data_offset) << l.name;
    unsigned char first[2] = {};
    ASSERT_EQ(std::fread(first, 1, 2, in.get()), 2U);
    EXPECT_EQ(first[0], 0x34) << l.name;
    EXPECT_EQ(first[1], 0x12) << l.name;
  }
}

// Files as sox and ffmpeg write them, accepted or refused for the right reason.
TEST(WavHeaderTest, ReadsFilesWrittenBySoxAndFfmpeg) {
  for (const test::SeedFile& seed : test::seed_files()) {
    const File in(std::fopen(test::seed_path(seed.name).c_str(), "rb"), &std::fclose);
    ASSERT_NE(in, nullptr) << seed.name;
    const WavHeaderRead read = read_wav_header(in.get());
    EXPECT_EQ(read.refusal, seed.refusal) << seed.name;
    if (!seed.refusal.empty()) continue;
    EXPECT_EQ(read.info.channels, seed.channels) << seed.name;
    EXPECT_EQ(read.info.sample_rate, seed.sample_rate) << seed.name;
    EXPECT_EQ(read.info.data_bytes, seed.data_bytes) << seed.name;
    EXPECT_EQ(read.info.sample_count, whole_positions(seed.data_bytes, seed.channels)) << seed.name;
    EXPECT_EQ(std::ftell(in.get()), seed.data_offset) << seed.name;
  }
}

TEST(WavHeaderTest, RefusesWhatCannotBeProcessed) {
  for (const test::RefusalCase& c : test::refusal_cases()) {
    const File in = file_holding(c.file);
    const WavHeaderRead read = read_wav_header(in.get());
    EXPECT_EQ(read.refusal, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace zp

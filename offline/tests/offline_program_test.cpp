// wavproc-lag1 and wavproc-pitch end to end: each case runs a built program
// in a fresh temporary folder on a WAV file made here, and checks its exit
// status, both console streams, the output bytes (against the frame
// processor run directly, with the same conversions) and that the input is
// unchanged and nothing but the expected files is left behind.
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/frame_processor.h"
#include "offline/tests/seed_files.h"
#include "offline/tests/wav_bytes.h"
#include "offline/wav_header.h"
#include "tools/test_support.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct Program {
  const char* name;
  const char* path;
};
const Program LAG1 = {"wavproc-lag1", WAVPROC_LAG1};
const Program PITCH = {"wavproc-pitch", WAVPROC_PITCH};

// Each program with the origin rule it runs on a 16,000 Hz file.
struct ProgramRun {
  Program program;
  OriginRule rule;
};
const ProgramRun RUNS_AT_16_KHZ[] = {{LAG1, OriginRule::adjacent()}, {PITCH, offline_pitch_rule(16000)}};

constexpr unsigned RUN_TIME_LIMIT_SECONDS = 60;

// status as a shell sees it: -1 is 255, -4 is 252.
using test_support::RunResult;

std::string report_block(int channels, std::int32_t rate, std::uint32_t count) {
  return "Channel       = " + std::to_string(channels) + " ch\nSample rate   = " +
         std::to_string(rate) + " Hz \nSample number = " + std::to_string(count) + "\n";
}
std::string input_report(int channels, std::int32_t rate, std::uint32_t count) {
  return "Wave data is\n" + report_block(channels, rate, count);
}
std::string full_report(int channels, std::int32_t rate, std::uint32_t count) {
  return input_report(channels, rate, count) + "\nOutput WAVE data is\n" +
         report_block(channels, rate, count);
}

std::vector<std::int16_t> random_samples(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(-12000, 12000);
  std::vector<std::int16_t> out(count);
  for (auto& s : out) s = static_cast<std::int16_t>(value(rng));
  return out;
}

// y x 32767 truncated toward zero, held to the 16-bit range.
std::int16_t saturated(double product) {
  if (product >= 32767.0) return 32767;
  if (product <= -32768.0) return -32768;
  return static_cast<std::int16_t>(static_cast<std::int64_t>(product));
}

// The products y x 32767 for the samples handed to push_sample, in order: the
// frame processor run directly, one sample at a time.
std::vector<double> products(const std::vector<std::int16_t>& pushed, OriginRule rule) {
  FrameProcessor processor(511, rule);
  std::vector<double> out;
  for (const std::int16_t s : pushed) {
    out.push_back(processor.push_sample(static_cast<double>(s) / 32768.0) * 32767.0);
  }
  return out;
}

// What the programs must write for those samples.
std::vector<std::int16_t> processed(const std::vector<std::int16_t>& pushed, OriginRule rule) {
  std::vector<std::int16_t> out;
  for (const double p : products(pushed, rule)) out.push_back(saturated(p));
  return out;
}

// The output file: the 44-byte header declaring channels x samples.size()
// samples, then each processed sample, once per channel.
Bytes expected_output(std::uint16_t channels, std::uint32_t rate,
                      const std::vector<std::int16_t>& samples) {
  Bytes b = test::canonical_wav(channels, rate, static_cast<std::uint32_t>(channels * samples.size() * 2));
  for (const std::int16_t s : samples) {
    for (std::uint16_t c = 0; c < channels; ++c) test::put_u16(b, static_cast<std::uint16_t>(s));
  }
  return b;
}

std::vector<std::int16_t> interleave(const std::vector<std::int16_t>& left,
                                     const std::vector<std::int16_t>& right) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i < left.size(); ++i) {
    out.push_back(left[i]);
    out.push_back(right[i]);
  }
  return out;
}

// A command-line argument and the output name it must lead to.
struct ArgumentAndOutput {
  std::string argument;
  std::string output;
};

class OfflineProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = root_ / "work";
    fs::create_directory(dir_);
  }

  // Runs the program in dir_ with these arguments, its two console streams
  // captured. A file-size limit (bytes) makes writes past it fail.
  RunResult run(const Program& program, const std::vector<std::string>& args, long long file_size_limit = -1) {
    std::vector<std::string> argv = {program.path};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run(argv, dir_, "", RUN_TIME_LIMIT_SECONDS, file_size_limit);
  }

  static std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes read(const std::string& name) const {
    const std::string text = read_text(dir_ / name);
    return Bytes(text.begin(), text.end());
  }
  // Every name in dir_, recursively, as relative paths.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      names.insert(fs::relative(entry.path(), dir_).string());
    }
    return names;
  }

  test_support::TempDir root_;  // removed with its links, never what they point to
  fs::path dir_;
};

// A canonical file: every byte printed and written is pinned.
TEST_F(OfflineProgramTest, CanonicalFileEveryByte) {
  const auto samples = random_samples(1500, 1);
  const Bytes input = test::canonical_wav(1, 16000, 3000, samples);
  write("voice.wav", input);
  const char* report =
      "Wave data is\n"
      "Channel       = 1 ch\n"
      "Sample rate   = 16000 Hz \n"
      "Sample number = 1500\n"
      "\n"
      "Output WAVE data is\n"
      "Channel       = 1 ch\n"
      "Sample rate   = 16000 Hz \n"
      "Sample number = 1500\n";
  for (const ProgramRun& r : RUNS_AT_16_KHZ) {
    const RunResult result = run(r.program, {"voice.wav"});
    EXPECT_EQ(result.status, 0) << r.program.name;
    EXPECT_EQ(result.out, report) << r.program.name;
    EXPECT_EQ(result.err, "") << r.program.name;
    EXPECT_EQ(read("voice.wav"), input);
    EXPECT_EQ(read("voice_output.wav"), expected_output(1, 16000, processed(samples, r.rule)))
        << r.program.name;
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"voice.wav", "voice_output.wav"}));
}

// The samples are exactly the whole sample positions of the data chunk that
// the file holds: what reaches push_sample, what is written, what the report
// counts and what standard error says, for inputs whose data do not match
// their header or carry other chunks.
TEST_F(OfflineProgramTest, SamplesAreThoseOfTheDataChunk) {
  struct Case {
    const char* name;
    std::uint16_t channels;
    Bytes file;
    std::vector<std::int16_t> pushed;  // the first-channel samples the run must process
    std::string err;                   // after "<file>: ", empty for none
  };
  const auto declares = [](std::uint32_t declared, std::size_t held) {
    return "the data chunk declares " + std::to_string(declared) + " samples, the file holds " +
           std::to_string(held) + "\n";
  };
  std::vector<Case> cases;
  {
    const auto s = random_samples(1000, 2);
    cases.push_back({"mono data shorter than declared", 1, test::canonical_wav(1, 16000, 3000, s), s,
                     declares(1500, 1000)});
  }
  {
    const auto s = random_samples(1000, 3);
    Bytes file = test::canonical_wav(1, 16000, 2000, s);
    Bytes info;
    test::put_text(info, "INFOISFT\x06\0\0\0sox 1\0");
    test::append(file, test::chunk("LIST", info));
    cases.push_back({"mono with a LIST chunk after the data", 1, file, s, ""});
  }
  cases.push_back({"empty data chunk", 1, test::canonical_wav(1, 16000, 0), {}, ""});
  cases.push_back({"data size 0 with bytes after it", 1,
                   test::canonical_wav(1, 16000, 0, random_samples(600, 4)), {}, ""});
  {
    const auto s = random_samples(1500, 5);
    // An odd size: 1500 samples and a lone byte, then the pad byte and a chunk.
    Bytes data = test::sample_bytes(s);
    data.push_back(0x7F);
    const Bytes file = test::riff({test::chunk("fmt ", test::format_body(1, 1, 16000, 16)),
                                   test::chunk("data", data), test::chunk("cue ", Bytes(24, 'c'))});
    cases.push_back({"odd data size, its pad byte and a chunk after it", 1, file, s, ""});
  }
  {
    const auto left = random_samples(700, 6);
    const auto right = random_samples(700, 7);
    const auto both = interleave(left, right);
    // Only the left channel is processed: the right one must change nothing.
    cases.push_back({"stereo", 2, test::canonical_wav(2, 16000, 2800, both), left, ""});
    auto lone = both;
    lone.push_back(1234);
    cases.push_back({"stereo ending in a lone left sample", 2, test::canonical_wav(2, 16000, 2802, lone),
                     left, ""});
    const std::vector<std::int16_t> cut(both.begin(), both.begin() + 1001);
    cases.push_back({"stereo shorter than declared, cut after a left sample", 2,
                     test::canonical_wav(2, 16000, 2800, cut),
                     std::vector<std::int16_t>(left.begin(), left.begin() + 500), declares(700, 500)});
  }
  {
    // As a writer that streamed to a pipe leaves it: both sizes 0xFFFFFFFF.
    const auto s = random_samples(1200, 8);
    Bytes file = test::canonical_wav(1, 16000, 0xFFFFFFFFU, s);
    for (int i = 4; i < 8; ++i) file[static_cast<std::size_t>(i)] = 0xFF;
    cases.push_back({"mono streamed, sizes 0xFFFFFFFF", 1, file, s, declares(0x7FFFFFFF, 1200)});
    const auto left = random_samples(600, 9);
    cases.push_back({"stereo streamed, sizes 0xFFFFFFFF", 2,
                     test::canonical_wav(2, 16000, 0xFFFFFFFFU, interleave(left, s)), left,
                     declares(0x3FFFFFFF, 600)});
  }
  {
    const auto s = random_samples(1200, 10);
    // As ffmpeg writes it: an INFO list naming the encoder, 25 bytes, padded.
    Bytes info;
    test::put_text(info, std::string("INFOISFT\x0d\0\0\0Lavf60.3.100", 25));
    const Bytes file = test::riff({test::chunk("fmt ", test::extensible_format_body(1, 16000, 16, 1)),
                                   test::chunk("LIST", info),
                                   test::chunk("data", test::sample_bytes(s))});
    cases.push_back({"extensible fmt and LIST before the data", 1, file, s, ""});
  }
  {
    // Several blocks of positions, the last one partial.
    const auto s = random_samples(9000, 11);
    cases.push_back({"mono over several blocks", 1, test::canonical_wav(1, 16000, 18000, s), s, ""});
    const auto left = random_samples(5000, 12);
    const auto right = random_samples(5000, 13);
    cases.push_back({"stereo over several blocks", 2,
                     test::canonical_wav(2, 16000, 20000, interleave(left, right)), left, ""});
  }

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string name = "case" + std::to_string(i);
    write(name + ".wav", c.file);
    const auto count = static_cast<std::uint32_t>(c.pushed.size());
    for (const ProgramRun& r : RUNS_AT_16_KHZ) {
      const RunResult result = run(r.program, {name + ".wav"});
      EXPECT_EQ(result.status, 0) << c.name << ", " << r.program.name;
      EXPECT_EQ(result.out, full_report(c.channels, 16000, count)) << c.name;
      EXPECT_EQ(result.err, c.err.empty() ? "" : name + ".wav: " + c.err) << c.name;
      EXPECT_EQ(read(name + ".wav"), c.file) << c.name;
      EXPECT_EQ(read(name + "_output.wav"), expected_output(c.channels, 16000, processed(c.pushed, r.rule)))
          << c.name << ", " << r.program.name;
    }
  }
}

// Files as sox and ffmpeg write them: the accepted ones processed on their
// first channel for exactly the positions they hold, the others refused
// with nothing written.
TEST_F(OfflineProgramTest, FilesWrittenBySoxAndFfmpeg) {
  for (const test::SeedFile& seed : test::seed_files()) {
    const std::string text = read_text(test::seed_path(seed.name));
    const Bytes file(text.begin(), text.end());
    write("seed.wav", file);
    const RunResult result = run(PITCH, {"seed.wav"});
    EXPECT_EQ(read("seed.wav"), file) << seed.name;
    if (!seed.refusal.empty()) {
      EXPECT_EQ(result.status, 253) << seed.name;
      EXPECT_EQ(result.err, "Cannot read seed.wav: " + seed.refusal + "\n") << seed.name;
      EXPECT_EQ(listing(), std::set<std::string>{"seed.wav"}) << seed.name;
      continue;
    }
    std::vector<std::int16_t> first;
    for (std::uint32_t i = 0; i < seed.held; ++i) {
      const std::size_t at = static_cast<std::size_t>(seed.data_offset) + 2U * seed.channels * i;
      first.push_back(static_cast<std::int16_t>(file[at] | (file[at + 1] << 8)));
    }
    const std::uint32_t declared = whole_positions(seed.data_bytes, seed.channels);
    const std::string err = declared == seed.held
                                ? ""
                                : "seed.wav: the data chunk declares " + std::to_string(declared) +
                                      " samples, the file holds " + std::to_string(seed.held) + "\n";
    EXPECT_EQ(result.status, 0) << seed.name;
    EXPECT_EQ(result.out, full_report(seed.channels, seed.sample_rate, seed.held)) << seed.name;
    EXPECT_EQ(result.err, err) << seed.name;
    const std::int32_t rate = seed.sample_rate;
    EXPECT_EQ(read("seed_output.wav"),
              expected_output(seed.channels, static_cast<std::uint32_t>(rate),
                              processed(first, offline_pitch_rule(rate))))
        << seed.name;
    fs::remove(dir_ / "seed_output.wav");
  }
}

// Loud input: a full-scale 100 Hz square wave drives both programs' products
// beyond the 16-bit range in both signs; the output holds them at -32768 and
// 32767 where wrapping would flip their sign.
TEST_F(OfflineProgramTest, LoudInputSaturates) {
  std::vector<std::int16_t> square(4000);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 80) % 2 != 0 ? 32767 : -32768;
  const Bytes input = test::canonical_wav(1, 16000, 8000, square);
  write("loud.wav", input);
  for (const ProgramRun& r : RUNS_AT_16_KHZ) {
    const std::vector<double> p = products(square, r.rule);
    ASSERT_GE(*std::max_element(p.begin(), p.end()), 32768.0) << r.program.name;
    ASSERT_LE(*std::min_element(p.begin(), p.end()), -32769.0) << r.program.name;
    const RunResult result = run(r.program, {"loud.wav"});
    EXPECT_EQ(result.status, 0) << r.program.name;
    EXPECT_EQ(read("loud_output.wav"), expected_output(1, 16000, processed(square, r.rule)))
        << r.program.name;
  }
}

// An output whose data would not fit the 32-bit sizes of a WAV file is
// refused before anything is written. The inputs are sparse files: a header,
// then a hole of 4 GB that takes no disk space and is never read.
TEST_F(OfflineProgramTest, OutputTooLargeForWavIsRefused) {
  const struct {
    std::uint16_t channels;
    std::uint32_t data_bytes;
    std::uint32_t positions;
    std::string err;
  } cases[] = {
      {1, 0xFFFFFFF0U, 0x7FFFFFF8U,
       "Cannot write big_output.wav: 4294967280 bytes of samples are more than a WAV file can hold "
       "(4294967259)\n"},
      {2, 0xFFFFFFDCU, 0x3FFFFFF7U,
       "Cannot write big_output.wav: 4294967260 bytes of samples are more than a WAV file can hold "
       "(4294967259)\n"},
  };
  for (const auto& c : cases) {
    const Bytes header = test::canonical_wav(c.channels, 16000, c.data_bytes);
    write("big.wav", header);
    const std::uintmax_t size = header.size() + std::uintmax_t{c.data_bytes};
    fs::resize_file(dir_ / "big.wav", size);
    const RunResult result = run(LAG1, {"big.wav"});
    EXPECT_EQ(result.status, 252) << c.channels;
    EXPECT_EQ(result.out, input_report(c.channels, 16000, c.positions));
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(fs::file_size(dir_ / "big.wav"), size);
    std::ifstream in(dir_ / "big.wav", std::ios::binary);
    Bytes start(header.size());
    in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
    EXPECT_EQ(start, header);
    EXPECT_EQ(listing(), std::set<std::string>{"big.wav"});
  }
}

// A directory, a FIFO or a device has no length to plan the output by; a
// FIFO without a writer must not make the run wait. (Windows has no FIFO in
// a folder; its null device has a name in every folder.)
TEST_F(OfflineProgramTest, InputThatIsNotAFileIsRefused) {
  fs::create_directory(dir_ / "folder.wav");
  std::vector<std::string> names = {"folder.wav"};
#ifdef _WIN32
  names.push_back("NUL");
#else
  ASSERT_EQ(::mkfifo((dir_ / "pipe.wav").c_str(), 0644), 0);
  names.push_back("pipe.wav");
#endif
  const std::set<std::string> before = listing();
  for (const std::string& name : names) {
    const RunResult result = run(PITCH, {name});
    EXPECT_EQ(result.status, 253) << name;
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, "Cannot read " + name + ": not a regular file\n");
  }
  EXPECT_EQ(listing(), before);
}

// The pitch lag range comes from the file's rate: lags 147 to 440 at
// 44,100 Hz; at the highest rate taken, 2^31 - 1 Hz, every lag lies past
// the frame (rates of 0 and past 2^31 - 1 are refusal cases).
TEST_F(OfflineProgramTest, PitchLagRangeFromTheSampleRate) {
  const auto samples = random_samples(2000, 8);
  ASSERT_NE(processed(samples, offline_pitch_rule(44100)),
            processed(samples, LIVE_PITCH_RULE));
  const struct {
    std::uint32_t rate_field;
    std::int32_t rate_printed;
    OriginRule rule;
  } cases[] = {{44100, 44100, offline_pitch_rule(44100)},
               {2147483647U, 2147483647, offline_pitch_rule(2147483647)}};
  for (const auto& c : cases) {
    write("voice.wav", test::canonical_wav(1, c.rate_field, 4000, samples));
    const RunResult result = run(PITCH, {"voice.wav"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, full_report(1, c.rate_printed, 2000));
    EXPECT_EQ(read("voice_output.wav"), expected_output(1, c.rate_field, processed(samples, c.rule)))
        << c.rate_field;
  }
}

// Where the output lands: beside the input, cut at the first '-', '^' or
// '.', and in the working directory for "./x.wav"; no limit on its length.
TEST_F(OfflineProgramTest, OutputNameAndPlace) {
  const Bytes input = test::canonical_wav(1, 16000, 600, random_samples(300, 9));
  const std::string long_dir(200, 'd');
  const std::string long_file(100, 'f');
  fs::create_directory(dir_ / "data.old");
  fs::create_directory(dir_ / long_dir);
  const ArgumentAndOutput cases[] = {
      {"./voice.wav", "_output.wav"},
      {"take-2.wav", "take_output.wav"},
      {"data.old/voice.wav", "data_output.wav"},
      {"my voice.wav", "my voice_output.wav"},
      {long_dir + "/" + long_file + ".wav", long_dir + "/" + long_file + "_output.wav"},
  };
  for (const auto& c : cases) {
    write(fs::path(c.argument).lexically_normal().string(), input);
    const RunResult result = run(LAG1, {c.argument});
    EXPECT_EQ(result.status, 0) << c.argument << result.err;
    EXPECT_TRUE(fs::exists(dir_ / c.output)) << c.output;
    EXPECT_EQ(read(c.output).size(), input.size()) << c.output;
  }
}

TEST_F(OfflineProgramTest, UsageAndUnopenableInput) {
  write("a.wav", test::canonical_wav(1, 16000, 4, {1, 2}));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 255, "Usage: ./a input.wav \n"},
      {{"a.wav", "a.wav"}, 255, "Usage: ./a input.wav \n"},
      {{"missing.wav"}, 254, "Cannot open missing.wav\nNo such file or directory\n"},
  };
  for (const Program& program : {LAG1, PITCH}) {
    for (const auto& c : cases) {
      const RunResult result = run(program, c.args);
      EXPECT_EQ(result.status, c.status) << program.name;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(listing(), std::set<std::string>{"a.wav"});
    }
  }
}

TEST_F(OfflineProgramTest, RefusedInputsWriteNothing) {
  for (const Program& program : {LAG1, PITCH}) {
    for (const test::RefusalCase& c : test::refusal_cases()) {
      write("bad.wav", c.file);
      const RunResult result = run(program, {"bad.wav"});
      EXPECT_EQ(result.status, 253) << c.name;
      EXPECT_EQ(result.out, "") << c.name;
      EXPECT_EQ(result.err, std::string("Cannot read bad.wav: ") + c.reason + "\n") << c.name;
      EXPECT_EQ(read("bad.wav"), c.file) << c.name;
      EXPECT_EQ(listing(), std::set<std::string>{"bad.wav"}) << c.name;
    }
  }
}

// An output name that leads to the input itself, by name, through a folder
// and back, or by link, is refused before anything is created: the input is
// never emptied. (Windows lets only administrators make symbolic links, so
// there the symbolic link case is left out.)
TEST_F(OfflineProgramTest, OutputThatIsTheInputIsRefused) {
  const Bytes input = test::canonical_wav(1, 16000, 600, random_samples(300, 10));
  write("_output.wav", input);
  write("mix_output.wav", input);
  fs::create_directory(dir_ / "mix.d");
  write("take.wav", input);
  fs::create_hard_link(dir_ / "take.wav", dir_ / "take_output.wav");
  std::vector<ArgumentAndOutput> cases = {
      {"./_output.wav", "_output.wav"},
      {"mix.d/../mix_output.wav", "mix_output.wav"},
      {"take.wav", "take_output.wav"},
  };
#ifndef _WIN32
  write("voice.wav", input);
  fs::create_symlink("voice.wav", dir_ / "voice_output.wav");
  cases.push_back({"voice.wav", "voice_output.wav"});
#endif
  const std::set<std::string> before = listing();
  for (const auto& c : cases) {
    const RunResult result = run(LAG1, {c.argument});
    EXPECT_EQ(result.status, 252) << c.argument;
    EXPECT_EQ(result.out, input_report(1, 16000, 300)) << c.argument;
    EXPECT_EQ(result.err, "Cannot create " + c.output + ": it is the input file\n");
    EXPECT_EQ(read(c.output), input) << c.argument;
  }
  EXPECT_EQ(listing(), before);
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(dir_ / "voice_output.wav"));
#endif
}

TEST_F(OfflineProgramTest, OutputThatCannotBeCreated) {
  const Bytes input = test::canonical_wav(1, 16000, 600, random_samples(300, 11));
  write("voice.wav", input);
  fs::create_directory(dir_ / "voice_output.wav");
  const RunResult result = run(PITCH, {"voice.wav"});
  EXPECT_EQ(result.status, 252);
  EXPECT_EQ(result.out, input_report(1, 16000, 300));
#ifdef _WIN32
  const std::string reason = "Permission denied";  // what Windows' C runtime says of a folder
#else
  const std::string reason = "Is a directory";
#endif
  EXPECT_EQ(result.err, "Cannot create voice_output.wav: " + reason + "\n");
  EXPECT_EQ(read("voice.wav"), input);
  EXPECT_EQ(listing(), (std::set<std::string>{"voice.wav", "voice_output.wav"}));
}

// The two write failures below need /dev/full and a file-size limit, which
// Windows does not have; tests/windows_write_failure.sh makes the Windows
// programs meet both under wine.
#ifndef _WIN32

// A full disk: /dev/full behind the output name. 300 samples fail only at
// the final close, 5000 already inside the loop. The device is written to
// and left alone; the link, which was there before, stays.
TEST_F(OfflineProgramTest, FullDiskIsReported) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", dir_ / "voice_output.wav");
  for (const std::size_t count : {300, 5000}) {
    const Bytes input = test::canonical_wav(1, 16000, static_cast<std::uint32_t>(count * 2),
                                            random_samples(count, 12));
    write("voice.wav", input);
    const RunResult result = run(LAG1, {"voice.wav"});
    EXPECT_EQ(result.status, 252) << count;
    EXPECT_EQ(result.out, full_report(1, 16000, static_cast<std::uint32_t>(count)));
    EXPECT_EQ(result.err, "Cannot write voice_output.wav: No space left on device\n") << count;
    EXPECT_EQ(read("voice.wav"), input);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(fs::read_symlink(dir_ / "voice_output.wav"), "/dev/full");
  }
}

// A write that fails on a regular file (here past a file-size limit): the
// partial output is removed; through a link, the link stays and the file it
// points to is left empty, not holding a partial result.
TEST_F(OfflineProgramTest, FailedWriteLeavesNoPartialOutput) {
  const Bytes input = test::canonical_wav(1, 16000, 10000, random_samples(5000, 13));
  write("voice.wav", input);
  write("take.wav", input);
  fs::create_directory(dir_ / "elsewhere");
  write("elsewhere/old.wav", Bytes(100, 'o'));
  fs::create_symlink("elsewhere/old.wav", dir_ / "take_output.wav");
  const std::set<std::string> before = listing();
  for (const std::string stem : {"voice", "take"}) {
    const RunResult result = run(LAG1, {stem + ".wav"}, 1000);
    EXPECT_EQ(result.status, 252) << stem;
    EXPECT_EQ(result.out, full_report(1, 16000, 5000));
    EXPECT_EQ(result.err, "Cannot write " + stem + "_output.wav: File too large\n");
    EXPECT_EQ(read(stem + ".wav"), input);
  }
  EXPECT_EQ(listing(), before);
  EXPECT_TRUE(fs::is_symlink(dir_ / "take_output.wav"));
  EXPECT_EQ(fs::file_size(dir_ / "elsewhere/old.wav"), 0U);
}

// A run ended by a signal while it writes leaves no partial output: not the
// file it created, nor, through a link, the samples in the file behind it
// (the link stays). It ends by that signal, as it would have without the
// handler. The input holds a gigabyte of (sparse) silence, so the signal
// always comes mid-run; it is sent once the output holds a megabyte.
TEST_F(OfflineProgramTest, SignalLeavesNoPartialOutput) {
  constexpr std::uint32_t DATA_BYTES = 1U << 30;
  const Bytes header = test::canonical_wav(1, 16000, DATA_BYTES);
  write("voice.wav", header);
  fs::resize_file(dir_ / "voice.wav", header.size() + DATA_BYTES);
  fs::create_directory(dir_ / "elsewhere");
  write("elsewhere/old.wav", Bytes(100, 'o'));
  const std::set<std::string> before = listing();
  const struct {
    Program program;
    int signal_number;
    bool through_link;
  } cases[] = {{LAG1, SIGINT, false},  {PITCH, SIGTERM, false}, {LAG1, SIGHUP, true},
               {PITCH, SIGQUIT, true}, {LAG1, SIGUSR1, false},  {PITCH, SIGPIPE, false}};
  for (const auto& c : cases) {
    const fs::path output = dir_ / "voice_output.wav";
    if (c.through_link) fs::create_symlink("elsewhere/old.wav", output);
    const fs::path written = c.through_link ? dir_ / "elsewhere/old.wav" : output;
    test_support::Child child({c.program.path, "voice.wav"}, dir_);
    ASSERT_TRUE(child.started());
    std::error_code missing;
    while (fs::file_size(written, missing) < (1U << 20) || missing) {
      ASSERT_TRUE(child.running()) << "the run ended before the signal";
      ::usleep(1000);
    }
    ASSERT_TRUE(child.signal(c.signal_number));
    const int wait_status = child.wait(RUN_TIME_LIMIT_SECONDS);
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == c.signal_number)
        << c.program.name << " signal " << c.signal_number << " status " << wait_status;
    if (c.through_link) {
      EXPECT_TRUE(fs::is_symlink(output));
      EXPECT_EQ(fs::file_size(written), 0U) << c.signal_number;
      fs::remove(output);
      write("elsewhere/old.wav", Bytes(100, 'o'));
    }
    EXPECT_EQ(listing(), before) << c.program.name << " signal " << c.signal_number;
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace zp

// wavproc-lag1 and wavproc-pitch end to end: each case runs a built program
// in a fresh temporary folder on a WAV file made here, and checks its exit
// status, both console streams, the output bytes (against the frame
// processor run directly, with the same conversions) and that the input is
// unchanged and nothing but the expected files is left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/frame_processor.h"
#include "offline/tests/wav_bytes.h"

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

struct RunResult {
  int status = -1;  // as a shell sees it: -1 is 255, -4 is 252
  std::string out;
  std::string err;
};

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

// What the programs must write for the samples handed to push_sample, in
// order: the frame processor run directly, y x 32767 truncated, low 16 bits.
std::vector<std::int16_t> processed(const std::vector<std::int16_t>& pushed, OriginRule rule) {
  FrameProcessor processor(511, rule);
  std::vector<std::int16_t> out;
  for (const std::int16_t s : pushed) {
    const double y = processor.push_sample(static_cast<double>(s) / 32768.0);
    out.push_back(static_cast<std::int16_t>(static_cast<std::int64_t>(y * 32767.0)));
  }
  return out;
}

// The output file: the 44-byte header declaring channels x sample_count
// samples, then each processed sample (twice for two channels, except a
// lone last one).
Bytes expected_output(std::uint16_t channels, std::uint32_t rate, std::uint32_t sample_count,
                      const std::vector<std::int16_t>& samples, bool lone_last = false) {
  Bytes b = test::canonical_wav(channels, rate, channels * sample_count * 2U);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    test::put_u16(b, static_cast<std::uint16_t>(samples[i]));
    const bool last = i + 1 == samples.size();
    if (channels == 2 && !(lone_last && last)) test::put_u16(b, static_cast<std::uint16_t>(samples[i]));
  }
  return b;
}

// A command-line argument and the output name it must lead to.
struct ArgumentAndOutput {
  std::string argument;
  std::string output;
};

class OfflineProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zp_offline_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "work";
    fs::create_directory(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);  // removes links, never what they point to
  }

  // Runs the program in dir_ with these arguments; the two console streams
  // go to files beside dir_. A file-size limit makes writes past it fail.
  RunResult run(const Program& program, const std::vector<std::string>& args,
          rlim_t file_size_limit = RLIM_INFINITY) {
    const std::string out_path = (root_ / "stdout").string();
    const std::string err_path = (root_ / "stderr").string();
    const std::string cwd = dir_.string();
    std::vector<std::string> strings = {program.path};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(cwd.c_str()) != 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) _exit(126);
      if (file_size_limit != RLIM_INFINITY) {
        const rlimit limit = {file_size_limit, file_size_limit};
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::execv(program.path, argv.data());
      _exit(127);
    }
    ::close(out_fd);
    ::close(err_fd);
    RunResult result;
    int wait_status = 0;
    if (pid > 0 && ::waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
      result.status = WEXITSTATUS(wait_status);
    }
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    return result;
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

  fs::path root_;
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
  const struct {
    Program program;
    OriginRule rule;
  } runs[] = {{LAG1, OriginRule::adjacent()}, {PITCH, OriginRule::pitch(53, 160)}};
  for (const auto& r : runs) {
    const RunResult result = run(r.program, {"voice.wav"});
    EXPECT_EQ(result.status, 0) << r.program.name;
    EXPECT_EQ(result.out, report) << r.program.name;
    EXPECT_EQ(result.err, "") << r.program.name;
    EXPECT_EQ(read("voice.wav"), input);
    EXPECT_EQ(read("voice_output.wav"), expected_output(1, 16000, 1500, processed(samples, r.rule)))
        << r.program.name;
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"voice.wav", "voice_output.wav"}));
}

// The loop's end rules: what reaches push_sample and what is written, for
// inputs whose data do not match their header or carry other chunks.
TEST_F(OfflineProgramTest, SampleLoopEndRules) {
  struct Case {
    const char* name;
    std::uint16_t channels;
    std::uint32_t sample_count;          // as the header gives it
    Bytes file;
    std::vector<std::int16_t> pushed;    // the first-channel samples the loop must process
    bool lone_last = false;              // two channels: the last output written once
  };
  std::vector<Case> cases;
  {
    const auto s = random_samples(1000, 2);
    auto pushed = s;
    pushed.resize(1500, 0);
    cases.push_back({"mono data shorter than declared", 1, 1500, test::canonical_wav(1, 16000, 3000, s),
                     pushed});
  }
  {
    const auto s = random_samples(1000, 3);
    Bytes file = test::canonical_wav(1, 16000, 2000, s);
    // A trailing chunk of 15 bytes: 7 more samples, then a lone byte that ends the loop.
    const Bytes tail = {'L', 'I', 'S', 'T', 7, 0, 0, 0, 'I', 'N', 'F', 'O', 'a', 'b', 'c'};
    test::append(file, tail);
    auto pushed = s;
    for (std::size_t i = 0; i + 1 < tail.size(); i += 2) {
      pushed.push_back(static_cast<std::int16_t>(tail[i] | (tail[i + 1] << 8)));
    }
    cases.push_back({"mono with a chunk after the data", 1, 1000, file, pushed});
  }
  cases.push_back({"empty data chunk", 1, 0, test::canonical_wav(1, 16000, 0), {}});
  {
    const auto left = random_samples(700, 4);
    const auto right = random_samples(700, 5);
    std::vector<std::int16_t> interleaved;
    for (std::size_t i = 0; i < left.size(); ++i) {
      interleaved.push_back(left[i]);
      interleaved.push_back(right[i]);
    }
    // Only the left channel is processed: the right one must change nothing.
    cases.push_back({"stereo", 2, 700, test::canonical_wav(2, 16000, 2800, interleaved), left});
    auto lone = interleaved;
    lone.push_back(1234);
    auto lone_pushed = left;
    lone_pushed.push_back(1234);
    cases.push_back({"stereo ending in a lone left sample", 2, 700,
                     test::canonical_wav(2, 16000, 2802, lone), lone_pushed, true});
    const std::vector<std::int16_t> short_data(interleaved.begin(), interleaved.begin() + 1000);
    auto short_pushed = std::vector<std::int16_t>(left.begin(), left.begin() + 500);
    short_pushed.push_back(0);
    cases.push_back({"stereo shorter than declared", 2, 700,
                     test::canonical_wav(2, 16000, 2800, short_data), short_pushed, true});
  }
  {
    const auto s = random_samples(900, 6);
    cases.push_back({"three channels as one signal", 3, 300, test::canonical_wav(3, 16000, 1800, s), s});
  }
  {
    const auto s = random_samples(1200, 7);
    // As ffmpeg writes it: an INFO list naming the encoder, 25 bytes, padded.
    Bytes info;
    test::put_text(info, std::string("INFOISFT\x0d\0\0\0Lavf60.3.100", 25));
    const Bytes file = test::riff({test::chunk("fmt ", test::extensible_format_body(1, 16000, 16, 1)),
                                   test::chunk("LIST", info),
                                   test::chunk("data", test::sample_bytes(s))});
    cases.push_back({"extensible fmt and LIST before the data", 1, 1200, file, s});
  }

  const struct {
    Program program;
    OriginRule rule;
  } runs[] = {{LAG1, OriginRule::adjacent()}, {PITCH, OriginRule::pitch(53, 160)}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string name = "case" + std::to_string(i);
    write(name + ".wav", c.file);
    for (const auto& r : runs) {
      const RunResult result = run(r.program, {name + ".wav"});
      EXPECT_EQ(result.status, 0) << c.name << ", " << r.program.name;
      EXPECT_EQ(result.out, full_report(c.channels, 16000, c.sample_count)) << c.name;
      EXPECT_EQ(result.err, "") << c.name;
      EXPECT_EQ(read(name + ".wav"), c.file) << c.name;
      EXPECT_EQ(read(name + "_output.wav"),
                expected_output(c.channels, 16000, c.sample_count, processed(c.pushed, r.rule),
                                c.lone_last))
          << c.name << ", " << r.program.name;
    }
  }
}

// The pitch lag range comes from the file's rate: lags 147 to 440 at
// 44,100 Hz; a rate field of 2^31 or more reads as negative, an empty range.
TEST_F(OfflineProgramTest, PitchLagRangeFromTheSampleRate) {
  const auto samples = random_samples(2000, 8);
  ASSERT_NE(processed(samples, OriginRule::pitch(147, 441)),
            processed(samples, OriginRule::pitch(53, 160)));
  const struct {
    std::uint32_t rate_field;
    std::int32_t rate_printed;
    OriginRule rule;
  } cases[] = {{44100, 44100, OriginRule::pitch(147, 441)},
               {3000000000U, -1294967296, OriginRule::pitch(0, 0)}};
  for (const auto& c : cases) {
    write("voice.wav", test::canonical_wav(1, c.rate_field, 4000, samples));
    const RunResult result = run(PITCH, {"voice.wav"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, full_report(1, c.rate_printed, 2000));
    EXPECT_EQ(read("voice_output.wav"), expected_output(1, c.rate_field, 2000, processed(samples, c.rule)))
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
      {{"missing.wav"}, 254, "Cannot open missing.wav\n"},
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
  for (const test::RefusalCase& c : test::refusal_cases()) {
    write("bad.wav", c.file);
    const RunResult result = run(LAG1, {"bad.wav"});
    EXPECT_EQ(result.status, 253) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, std::string("Cannot read bad.wav: ") + c.reason + "\n") << c.name;
    EXPECT_EQ(read("bad.wav"), c.file) << c.name;
    EXPECT_EQ(listing(), std::set<std::string>{"bad.wav"}) << c.name;
  }
}

// An output name that leads to the input itself, by name or by link, is
// refused before anything is created: the input is never emptied.
TEST_F(OfflineProgramTest, OutputThatIsTheInputIsRefused) {
  const Bytes input = test::canonical_wav(1, 16000, 600, random_samples(300, 10));
  write("_output.wav", input);
  write("voice.wav", input);
  fs::create_symlink("voice.wav", dir_ / "voice_output.wav");
  write("take.wav", input);
  fs::create_hard_link(dir_ / "take.wav", dir_ / "take_output.wav");
  const std::set<std::string> before = listing();
  const ArgumentAndOutput cases[] = {
      {"./_output.wav", "_output.wav"},
      {"voice.wav", "voice_output.wav"},
      {"take.wav", "take_output.wav"},
  };
  for (const auto& c : cases) {
    const RunResult result = run(LAG1, {c.argument});
    EXPECT_EQ(result.status, 252) << c.argument;
    EXPECT_EQ(result.out, input_report(1, 16000, 300)) << c.argument;
    EXPECT_EQ(result.err, "Cannot create " + c.output + ": it is the input file\n");
    EXPECT_EQ(read(c.output), input) << c.argument;
  }
  EXPECT_EQ(listing(), before);
  EXPECT_TRUE(fs::is_symlink(dir_ / "voice_output.wav"));
}

TEST_F(OfflineProgramTest, OutputThatCannotBeCreated) {
  const Bytes input = test::canonical_wav(1, 16000, 600, random_samples(300, 11));
  write("voice.wav", input);
  fs::create_directory(dir_ / "voice_output.wav");
  const RunResult result = run(PITCH, {"voice.wav"});
  EXPECT_EQ(result.status, 252);
  EXPECT_EQ(result.out, input_report(1, 16000, 300));
  EXPECT_EQ(result.err, "Cannot create voice_output.wav: Is a directory\n");
  EXPECT_EQ(read("voice.wav"), input);
  EXPECT_EQ(listing(), (std::set<std::string>{"voice.wav", "voice_output.wav"}));
}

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

}  // namespace
}  // namespace zp

// The zerophase program end to end, on files written by sox and ffmpeg:
// formats, channels, rates and lengths kept; every channel equal to the
// library's result for it alone; alignment with the offline programs;
// refusals that touch nothing; pipes; batches; signals; the terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "capi/zerophase.h"
#include "cli/temporary_files.h"
#include "cli/tests/tool_harness.h"

namespace zp::cli::test {
namespace {

const std::string TOOL = ZEROPHASE_TOOL;

// sox's synth with a different signal in every channel (so a channel taken
// from its neighbour shows), kept well inside full scale.
std::vector<std::string> sox_signal(int channels) {
  static const std::vector<std::vector<std::string>> VOICES = {
      {"pinknoise"}, {"sine", "300"}, {"whitenoise"}, {"sawtooth", "220"}, {"brownnoise"}, {"triangle", "660"}};
  std::vector<std::string> args;
  for (int c = 0; c < channels; ++c) {
    const auto& voice = VOICES[static_cast<std::size_t>(c) % VOICES.size()];
    args.insert(args.end(), voice.begin(), voice.end());
  }
  return args;
}

void make_with_sox(const fs::path& path, std::vector<std::string> format_args, int channels,
                   const std::string& length) {
  std::vector<std::string> argv = {"sox", "-R", "-n", "-c", std::to_string(channels)};
  argv.insert(argv.end(), format_args.begin(), format_args.end());
  argv.push_back(path.string());
  argv.insert(argv.end(), {"synth", length});
  const auto signal = sox_signal(channels);
  argv.insert(argv.end(), signal.begin(), signal.end());
  argv.insert(argv.end(), {"vol", "0.4"});
  const RunResult made = run(argv, path.parent_path());
  ASSERT_EQ(made.status, 0) << made.err;
}

void make_with_ffmpeg(const fs::path& path, int rate, int channels, const std::string& codec,
                      const std::string& container) {
  const RunResult made = run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                        "anoisesrc=color=pink:amplitude=0.3:seed=7:sample_rate=" + std::to_string(rate) +
                            ":duration=1.3",
                        "-ac", std::to_string(channels), "-af", "aeval=val(ch)*(1+0.1*ch)", "-c:a", codec,
                        "-f", container == "rf64" ? "wav" : container, "-rf64", container == "rf64" ? "always" : "never",
                        path.string()},
                       path.parent_path());
  ASSERT_EQ(made.status, 0) << made.err;
}

struct FormatCase {
  const char* name;
  const char* file;
  std::vector<std::string> sox_format;  // empty: made with ffmpeg
  const char* ffmpeg_codec;
  const char* ffmpeg_container;
  int rate;
  int channels;
  const char* length;  // sox's length; ffmpeg's files are 1.3 s
  int format;          // what libsndfile reports, in and out
};

const std::vector<FormatCase>& format_cases() {
  static const std::vector<FormatCase> cases = {
      {"wav16_mono_16k", "a.wav", {"-r", "16000", "-b", "16"}, "", "", 16000, 1, "1.3", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"wav16_mono_shorter_than_latency", "a.wav", {"-r", "8000", "-b", "16"}, "", "", 8000, 1, "300s",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      // Three of the tool's blocks and a part: the blocks' hand-over between threads.
      {"wav24_stereo_48k", "a.wav", {"-r", "48000", "-b", "24"}, "", "", 48000, 2, "4.3",
       SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
      // Five of the tool's blocks and a part, more than threads keep in
      // flight: their slots taken again, the channels split and joined.
      {"wav_float_stereo_44k", "a.wav", {"-r", "44100", "-e", "floating-point", "-b", "32"}, "", "", 44100, 2,
       "7.6", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"wav32_mono_22k", "a.wav", {"-r", "22050", "-e", "signed", "-b", "32"}, "", "", 22050, 1, "0.9",
       SF_FORMAT_WAVEX | SF_FORMAT_PCM_32},
      {"flac16_mono_8k", "a.flac", {"-r", "8000", "-b", "16"}, "", "", 8000, 1, "2.1",
       SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"flac24_6ch_96k", "a.flac", {"-r", "96000", "-b", "24"}, "", "", 96000, 6, "0.7",
       SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"aiff16_stereo_32k", "a.aiff", {"-r", "32000", "-b", "16"}, "", "", 32000, 2, "1.0",
       SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"ffmpeg_wav16_6ch_22k", "a.wav", {}, "pcm_s16le", "wav", 22050, 6, "", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
      {"ffmpeg_flac24_stereo_44k", "a.flac", {}, "flac", "flac", 44100, 2, "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"ffmpeg_w64_24_stereo_48k", "a.w64", {}, "pcm_s24le", "w64", 48000, 2, "", SF_FORMAT_W64 | SF_FORMAT_PCM_24},
      {"ffmpeg_rf64_float_stereo_11k", "a.wav", {}, "pcm_f32le", "rf64", 11025, 2, "", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
      {"ffmpeg_caf24_mono_96k", "a.caf", {}, "pcm_s24be", "caf", 96000, 1, "", SF_FORMAT_CAF | SF_FORMAT_PCM_24},
  };
  return cases;
}

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class Formats : public testing::TestWithParam<FormatCase> {};

TEST_P(Formats, KeepsTheFormatAndEachChannelIsTheLibrarysResult) {
  ZP_REQUIRE_TOOL("sox", "sox");
  ZP_REQUIRE_TOOL("ffmpeg", "ffmpeg");
  const FormatCase& c = GetParam();
  TempDir folder;
  const fs::path input = folder / c.file;
  if (!c.sox_format.empty()) {
    make_with_sox(input, c.sox_format, c.channels, c.length);
  } else {
    make_with_ffmpeg(input, c.rate, c.channels, c.ffmpeg_codec, c.ffmpeg_container);
  }
  const Sound before = read_sound(input);
  ASSERT_EQ(before.info.format, c.format) << std::hex << before.info.format;
  ASSERT_EQ(before.info.channels, c.channels);

  for (const zp_rule rule : {ZP_RULE_LAG1, ZP_RULE_PITCH}) {
    SCOPED_TRACE(rule == ZP_RULE_LAG1 ? "lag1" : "pitch");
    const RunResult r = run({TOOL, "-f", "-r", rule == ZP_RULE_LAG1 ? "lag1" : "pitch", c.file}, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // standard error is not a terminal: no progress bar
    const fs::path output = folder / (fs::path(c.file).stem().string() + ".zp" + fs::path(c.file).extension().string());
    const Sound after = read_sound(output);
    EXPECT_EQ(after.info.format, c.format) << std::hex << after.info.format;
    EXPECT_EQ(after.info.samplerate, c.rate);
    EXPECT_EQ(after.info.channels, c.channels);
    EXPECT_EQ(after.info.frames, before.info.frames);
    const Sound expected = expected_output(input, c.format, folder.path(), tool_defaults(rule));
    ASSERT_EQ(after.samples.size(), expected.samples.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < after.samples.size(); ++i) differing += after.samples[i] != expected.samples[i];
    EXPECT_EQ(differing, 0u) << "of " << after.samples.size() << " samples";
    // Noise reduction did happen: the output is not the input.
    EXPECT_NE(after.samples, before.samples);
    // The channels shared among fewer threads than there are channels (four
    // threads for six: two take two each), or all on one: the same samples.
    // Mono and stereo take their own ways on one thread and on several.
    if (rule == ZP_RULE_LAG1) {
      for (const char* jobs : {"4", "1"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const RunResult shared = run({TOOL, "-f", "-j", jobs, c.file}, folder.path());
        ASSERT_EQ(shared.status, 0) << shared.err;
        EXPECT_EQ(read_sound(output).samples, after.samples);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SoxAndFfmpegFiles, Formats, testing::ValuesIn(format_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// For 16-bit mono input in rule mode with noise shaping off the tool's
// sample n is the offline program's sample n + 512 wherever both exist: both
// write y x 32767 truncated toward zero and saturated. The input stays clear of clipping, so
// the samples compared are the processing's, not ones both hold at full scale.
TEST(Alignment, OutputIsTheOfflineProgramsOutputWithoutItsLatency) {
  ZP_REQUIRE_TOOL("sox", "sox");
  struct Case {
    const char* program;
    const char* rule;
    const char* rate;
  };
  for (const Case& c : {Case{WAVPROC_LAG1, "lag1", "16000"}, Case{WAVPROC_PITCH, "pitch", "44100"},
                        Case{WAVPROC_LAG1, "lag1", "8000"}}) {
    SCOPED_TRACE(std::string(c.rule) + " at " + c.rate);
    TempDir folder;
    // A tone in pink noise: noise alone drives the pitch rule into clipping.
    const RunResult made = run({"sox", "-R", "-n", "-c", "1", "-r", c.rate, "-b", "16", "in.wav", "synth", "1.7",
                                "sine", "190", "synth", "1.7", "pinknoise", "mix", "vol", "0.3"},
                               folder.path());
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(run({c.program, "in.wav"}, folder.path()).status, 0);
    ASSERT_EQ(run({TOOL, "-m", "rule", "-r", c.rule, "-n", "off", "in.wav"}, folder.path()).status, 0);
    const Sound offline = read_sound(folder / "in_output.wav");
    const Sound tool = read_sound(folder / "in.zp.wav");
    const Sound input = read_sound(folder / "in.wav");
    ASSERT_EQ(tool.samples.size(), input.samples.size());
    ASSERT_EQ(offline.samples.size(), input.samples.size());
    double peak = 0.0;
    for (const double v : offline.samples) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 0.9);  // clear of clipping, where both would hold full scale
    constexpr std::size_t LATENCY = 512;
    std::size_t differing = 0;
    for (std::size_t n = 0; n + LATENCY < tool.samples.size(); ++n) {
      differing += tool.samples[n] != offline.samples[n + LATENCY];
    }
    EXPECT_EQ(differing, 0u);
  }
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

// Each case starts from in.wav, old.zp.wav (an earlier output), a
// directory `dir`, garbage `junk.wav`, an empty `empty.wav` and a hard link
// `link.wav` to in.wav and a 500 Hz `low.wav`; nothing may change.
TEST(Refusals, LeaveEveryFileUntouched) {
  ZP_REQUIRE_TOOL("sox", "sox");
  const std::vector<Refusal> cases = {
      {"existing output", {"old.wav"}, "old.wav: the output old.zp.wav exists; use -f to replace it"},
      {"the input itself", {"-f", "-o", "in.wav", "in.wav"}, "in.wav: the output in.wav is the input itself"},
      {"the input by another name", {"-f", "-o", "./dir/../in.wav", "in.wav"}, "is the input itself"},
      {"the input through a link", {"-f", "-o", "link.wav", "in.wav"}, "is the input itself"},
      {"-d to the input's folder", {"-f", "-d", ".", "in.wav"}, "is the input itself"},
      {"another input", {"-f", "-d", "dir", "in.wav", "dir/in.wav"}, "the output dir/in.wav is the input dir/in.wav"},
      {"another input's output", {"junk.wav", "./junk.wav"},
       "./junk.wav: the output ./junk.zp.wav is also the output of junk.wav"},
      {"missing file", {"gone.wav"}, "gone.wav: No such file or directory"},
      {"not a sound file", {"junk.wav"}, "junk.wav: Format not recognised"},
      {"empty file", {"empty.wav"}, "empty.wav: "},
      {"a directory", {"dir"}, "dir: Is a directory"},
      {"output is a directory", {"-f", "-o", "dir", "in.wav"}, "the output dir is a directory"},
      {"output folder missing", {"-o", "nowhere/x.wav", "in.wav"}, "cannot write into nowhere"},
      {"unwritable format", {"--format", "flac", "--subtype", "FLOAT", "in.wav"}, "cannot write FLOAT samples in FLAC"},
      {"rate the library refuses", {"low.wav"}, "low.wav: cannot process 500 Hz audio: sample rate out of range"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    make_with_sox(folder / "in.wav", {"-r", "16000", "-b", "16"}, 1, "0.5");
    fs::copy_file(folder / "in.wav", folder / "old.wav");
    std::ofstream(folder / "old.zp.wav") << "an earlier result";
    fs::create_directory(folder / "dir");
    fs::copy_file(folder / "in.wav", folder / "dir" / "in.wav");
    std::ofstream(folder / "junk.wav") << "RIFF but not really a sound file at all";
    std::ofstream(folder / "empty.wav");
    fs::create_hard_link(folder / "in.wav", folder / "link.wav");
    make_with_sox(folder / "low.wav", {"-r", "500", "-b", "16"}, 1, "0.5");
    const auto before = snapshot(folder.path());
    std::vector<std::string> argv = {TOOL};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = run(argv, folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" inputs failed: "), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

// A run that fails on a file it has opened leaves everything as it was:
// the earlier output it was to replace and the input untouched, no
// temporary file left. A write that fails part way (here a file-size limit,
// as a full disk would; 6 s are 192 kB, so the limit is met part way, not
// only when the output's last buffered bytes go out at the end; also for
// stereo 24-bit on two threads, whose writes trail the reads by two blocks,
// failing at the second of five), and a file the user may not read (tests
// run as root in CI, where permissions do not hold, so the tool then runs
// as nobody).
TEST(Refusals, FailedReadOrWriteLeavesNoPartialOutput) {
  ZP_REQUIRE_TOOL("sox", "sox");
  ZP_REQUIRE_TOOL("setpriv", "util-linux");
  struct Case {
    const char* name;
    const char* seconds;  // of in.wav
    std::vector<std::string> format;  // of in.wav, for sox
    int channels;
    bool unreadable;  // in.wav write-only, and the tool not run as root
    long long file_size_limit;  // bytes; -1: none
    std::vector<std::string> err_holds;  // parts of standard error
    const char* err;  // all of it, where it is known to the letter
  };
  const std::vector<Case> cases = {
      {"a write that fails", "6.0", {"-r", "16000", "-b", "16"}, 1, false, 20000,
       {"zerophase: in.wav: writing: ", "File too large"}, nullptr},
      {"a write on two threads that fails", "6.0", {"-r", "48000", "-b", "24"}, 2, false, 500000,
       {"zerophase: in.wav: writing: ", "File too large"}, nullptr},
      {"an unreadable input", "0.5", {"-r", "16000", "-b", "16"}, 1, true, -1, {},
       "zerophase: in.wav: Permission denied\nzerophase: 1 of 1 inputs failed: in.wav\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    make_with_sox(folder / "in.wav", c.format, c.channels, c.seconds);
    std::ofstream(folder / "in.zp.wav") << "an earlier result";
    if (c.unreadable) {
      fs::permissions(folder / "in.wav", fs::perms::owner_write);
      fs::permissions(folder.path(), fs::perms::all);
    }
    const auto before = snapshot(folder.path());
    std::vector<std::string> argv = {TOOL, "-f", "-j", "2", "in.wav"};
    if (c.unreadable && ::geteuid() == 0) {
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const RunResult r = run(argv, folder.path(), "", 120, c.file_size_limit);
    EXPECT_EQ(r.status, 1);
    for (const std::string& part : c.err_holds) {
      EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    }
    if (c.err != nullptr) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

// Waits (at most 30 s) until the temporary file of `output` in `folder`
// exists and has grown past 100 kB; false if it never does.
bool wait_until_writing(const fs::path& folder, const std::string& output) {
  const std::string temporary = "." + output + ".";
  for (int i = 0; i < 3000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind(temporary, 0) == 0 && entry.file_size() > 100000) return true;
    }
  }
  return false;
}

// An existing output that is not a regular file is never replaced: a
// device or FIFO that -o names is written into (what a reader of the FIFO
// gets is the output), one met by the default name is refused, as is a
// link to nothing unless -f replaces the link.
TEST(SpecialOutputs, WrittenIntoOrRefusedNeverReplaced) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  make_with_sox(folder / "in.wav", {"-r", "16000", "-b", "16"}, 1, "0.5");
  ASSERT_EQ(run({TOOL, "-o", "reference.wav", "in.wav"}, folder.path()).status, 0);
  ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder / "in.zp.wav").c_str(), 0600), 0);
  fs::create_symlink("missing.wav", folder / "dangling.wav");
  // A null device of the test's own (root only), never the system's: a
  // regression would replace /dev/null for the whole machine.
  // (A folder on a nodev mount cannot open it: those cases are left out.)
  const fs::path null = folder / "null";
  bool have_device = ::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (const int fd = have_device ? ::open(null.c_str(), O_WRONLY) : -1; fd >= 0) {
    ::close(fd);
  } else if (have_device) {
    fs::remove(null);
    have_device = false;
  }
  struct Case {
    const char* command;
    int status;
    const char* message;
  };
  std::vector<Case> cases = {
      {"cat pipe.wav > got.wav & '" ZEROPHASE_TOOL "' -f -o pipe.wav in.wav; s=$?; wait; exit $s", 0, ""},
      {"'" ZEROPHASE_TOOL "' -f in.wav", 1, "the output in.zp.wav is a FIFO, which is never replaced; name it with -o"},
      {"'" ZEROPHASE_TOOL "' -o dangling.wav in.wav", 1,
       "the output dangling.wav is a symbolic link to a missing file; use -f to replace the link"},
  };
  if (have_device) {
    cases.push_back({"'" ZEROPHASE_TOOL "' -f -o null in.wav", 0, ""});
    cases.push_back({"'" ZEROPHASE_TOOL "' -o null in.wav", 0, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult r = shell(c.command, folder.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(!have_device || fs::is_character_file(null));
  EXPECT_TRUE(fs::is_fifo(folder / "pipe.wav"));
  EXPECT_TRUE(fs::is_fifo(folder / "in.zp.wav"));
  EXPECT_EQ(read_sound(folder / "got.wav").samples, read_sound(folder / "reference.wav").samples);
  EXPECT_TRUE(fs::is_symlink(folder / "dangling.wav"));
  ASSERT_EQ(run({TOOL, "-f", "-o", "dangling.wav", "in.wav"}, folder.path()).status, 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "dangling.wav")));
}

// An output name as long as a file name may be works: the temporary file's
// name, which carries the output's, is cut to fit and stays recognisable.
TEST(Naming, LongestFileNameWorks) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  make_with_sox(folder / "in.wav", {"-r", "16000", "-b", "16"}, 1, "0.5");
  for (const std::size_t length : {240, 248, 255}) {
    const std::string name = std::string(length - 4, 'n') + ".wav";
    const RunResult r = run({TOOL, "-o", name, "in.wav"}, folder.path());
    EXPECT_EQ(r.status, 0) << length << r.err;
    EXPECT_TRUE(fs::is_regular_file(folder / name)) << length;
  }
  EXPECT_EQ(temporary_key("take.wav"), "take.wav");
  const std::string key = temporary_key(std::string(300, 'n'));
  EXPECT_EQ(key.size(), MAX_TEMPORARY_KEY);
  EXPECT_EQ(key.rfind(std::string(200, 'n'), 0), 0u);
  EXPECT_NE(key, temporary_key(std::string(299, 'n') + "m"));
}

// Inputs that hold less than they say, or give no frames at all: a cut
// result is never a silent success. A data chunk that declares more than
// the file holds is processed as far as it goes with a warning line, as the
// offline programs do; an Ogg stream that decodes to nothing, a rate of 0
// or a damaged RF64 size chunk fails with the reason in this tool's words
// (not libsndfile's "SF_INFO struct incomplete" or "Unspecified internal
// error"); a cut Ogg stream that
// still decodes is processed with a warning line.
TEST(CutInputs, WarnedOrRefusedInTheToolsWords) {
  ZP_REQUIRE_TOOL("sox", "sox");
  ZP_REQUIRE_TOOL("ffmpeg", "ffmpeg");
  TempDir folder;
  const auto header = [](std::uint32_t rate, std::uint32_t data_bytes) {
    std::string h = "RIFF";
    const auto put32 = [&h](std::uint32_t v) { for (int i = 0; i < 4; ++i) h += static_cast<char>(v >> (8 * i)); };
    put32(36 + data_bytes);
    h += "WAVEfmt ";
    put32(16);
    h += std::string("\x01\x00\x01\x00", 4);
    put32(rate);
    put32(rate * 2);
    h += std::string("\x02\x00\x10\x00", 4);
    h += "data";
    put32(data_bytes);
    return h;
  };
  std::ofstream(folder / "declares_2gb.wav", std::ios::binary) << header(16000, 0x7FFFFFF0u);
  std::ofstream(folder / "rate_0.wav", std::ios::binary) << header(0, 4) << std::string(4, '\x01');
  make_with_sox(folder / "voice.ogg", {"-r", "16000"}, 1, "5");
  fs::copy_file(folder / "voice.ogg", folder / "cut.ogg");
  fs::resize_file(folder / "cut.ogg", fs::file_size(folder / "voice.ogg") * 2 / 3);
  // An RF64 file (ffmpeg's) whose ds64 chunk has lost its tag.
  ASSERT_EQ(run({"ffmpeg", "-v", "error", "-i", "voice.ogg", "-rf64", "always", "-f", "wav", "rf64.wav"}, folder.path()).status, 0);
  {
    std::fstream rf64(folder / "rf64.wav", std::ios::in | std::ios::out | std::ios::binary);
    rf64.seekp(13);
    rf64.put('q');  // "ds64" at byte 12 becomes "dq64"
  }
  fs::copy_file(folder / "voice.ogg", folder / "headers_only.ogg");
  fs::resize_file(folder / "headers_only.ogg", 4000);  // the Vorbis headers and a piece of the first audio page
  struct Case {
    const char* input;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"declares_2gb.wav", 0,
       "zerophase: declares_2gb.wav: the data chunk declares 2147483632 bytes, the file holds 0; what it holds is processed\n"},
      {"rate_0.wav", 1, "zerophase: rate_0.wav: sample rate is 0 Hz\n"},
      {"rf64.wav", 1, "zerophase: rf64.wav: the RF64 file's ds64 chunk (its 64-bit sizes) is missing or damaged\n"},
      {"cut.ogg", 0, "zerophase: cut.ogg: the Ogg stream's end is cut or damaged; the "},
      {"headers_only.ogg", 1,
       "zerophase: headers_only.ogg: reading: the Ogg stream decoded to no frames (it is cut or damaged)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const RunResult r = run({TOOL, "-q", c.input}, folder.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
  EXPECT_EQ(read_sound(folder / "declares_2gb.zp.wav").info.frames, 0);
}

// An input cut while it is read (here truncated once the output has
// grown): the run fails, naming how far it got, and leaves no output.
TEST(CutInputs, InputThatShrinksWhileReadFails) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  make_with_sox(folder / "long.wav", {"-r", "48000", "-b", "16"}, 2, "120");
  const fs::path err = folder / "err.txt";
  test_support::Child tool({TOOL, "-q", "long.wav"}, folder.path(), err);
  EXPECT_TRUE(wait_until_writing(folder.path(), "long.zp.wav"));
  fs::resize_file(folder / "long.wav", 1000000);
  const int status = tool.wait(120);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(snapshot(folder.path())["err.txt"].find("zerophase: long.wav: reading: the input ended after "),
            std::string::npos)
      << snapshot(folder.path())["err.txt"];
  EXPECT_FALSE(fs::exists(folder / "long.zp.wav"));
}

// Written files open again and hold what the input gave: an input of no
// frames gives an empty FLAC file that libsndfile and sox read (not a
// 0-byte file), and an Ogg output on a full disk names the system's reason.
TEST(Outputs, EmptyInputAndFullDisk) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  ASSERT_EQ(run({"sox", "-n", "-r", "16000", "-b", "16", "-c", "1", "empty.wav", "trim", "0", "0"}, folder.path()).status, 0);
  const RunResult r = run({TOOL, "-o", "empty.flac", "empty.wav"}, folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_sound(folder / "empty.flac").samples.size(), 0u);
  const RunResult sox = run({"sox", "empty.flac", "-n", "stat"}, folder.path());
  EXPECT_EQ(sox.status, 0) << sox.err;

  make_with_sox(folder / "noise.wav", {"-r", "16000", "-b", "16"}, 1, "20");
  const RunResult full = run({TOOL, "-o", "noise.ogg", "noise.wav"}, folder.path(), "", 120, 8192);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err.rfind("zerophase: noise.wav: writing: File too large\n", 0), 0u) << full.err;
  EXPECT_FALSE(fs::exists(folder / "noise.ogg"));
}

// A WAV stream whose length the input does not tell (a FLAC file written
// to a pipe by ffmpeg) declares "until the end of the stream", never a
// size wrapped from libsndfile's unknown length.
TEST(Pipes, UnknownLengthIsDeclaredUnknown) {
  ZP_REQUIRE_TOOL("sox", "sox");
  ZP_REQUIRE_TOOL("ffmpeg", "ffmpeg");
  TempDir folder;
  make_with_sox(folder / "in.wav", {"-r", "16000", "-b", "16"}, 1, "1.0");
  const RunResult made = shell("ffmpeg -v error -i in.wav -f flac - | cat > streamed.flac", folder.path());
  ASSERT_EQ(made.status, 0) << made.err;
  const RunResult r = shell("'" ZEROPHASE_TOOL "' streamed.flac -o - --format wav | cat > out.wav", folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = snapshot(folder.path())["out.wav"];
  ASSERT_GT(bytes.size(), 44u);
  const auto field = [&bytes](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  };
  EXPECT_EQ(field(4), 0xFFFFFFFFu);
  EXPECT_EQ(field(40), 0xFFFFFFFFu);
  EXPECT_EQ(read_sound(folder / "out.wav").samples.size(), 16000u);
}

TEST(Force, ReplacesAnExistingOutput) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  make_with_sox(folder / "in.wav", {"-r", "16000", "-b", "16"}, 2, "0.5");
  std::ofstream(folder / "in.zp.wav") << "an earlier result";
  const RunResult r = run({TOOL, "-f", "in.wav"}, folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_sound(folder / "in.zp.wav").samples,
            expected_output(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, folder.path()).samples);
}

// Each mode and control is the library's result with the same settings:
// the default is the denoise mode, -m rule the plain rule with noise
// shaping (-n), and on pink noise shaping changes the rule's result.
TEST(Modes, EachIsTheLibrarysResultWithTheSameSettings) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  const RunResult made = run({"sox", "-R", "-n", "-c", "1", "-r", "16000", "-b", "16", "in.wav", "synth", "6",
                              "sine", "190", "synth", "6", "pinknoise", "mix", "vol", "0.3"},
                             folder.path());
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    std::vector<std::string> args;
    ProcessorSettings settings;
  };
  const std::vector<Case> cases = {
      {{}, tool_defaults()},
      {{"-m", "denoise", "--attenuation-limit", "12", "--strength=1.5"},
       {.mode = ZP_MODE_DENOISE, .noise_shaping = true, .attenuation_limit_db = 12.0, .strength = 1.5}},
      {{"--attenuation-limit=0", "--strength", "0"},
       {.mode = ZP_MODE_DENOISE, .noise_shaping = true, .attenuation_limit_db = 0.0, .strength = 0.0}},
      {{"-m", "rule"}, {.mode = ZP_MODE_RULE, .noise_shaping = true}},
      {{"--mode=rule", "-n", "off"}, {.mode = ZP_MODE_RULE, .noise_shaping = false}},
  };
  constexpr int FORMAT = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  std::vector<std::vector<double>> results;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> argv = {TOOL, "-f"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.emplace_back("in.wav");
    const RunResult r = run(argv, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound out = read_sound(folder / "in.zp.wav");
    EXPECT_EQ(out.samples, expected_output(folder / "in.wav", FORMAT, folder.path(), c.settings).samples);
    results.push_back(out.samples);
  }
  EXPECT_NE(results[3], results[4]);
}

TEST(Naming, OutputsGoWhereAsked) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  fs::create_directories(folder / "rec.2024");
  make_with_sox(folder / "rec.2024" / "voice.take-2.wav", {"-r", "16000", "-b", "16"}, 1, "0.5");
  ASSERT_EQ(run({TOOL, "rec.2024/voice.take-2.wav"}, folder.path()).status, 0);
  ASSERT_EQ(run({TOOL, "-d", "out/new", "rec.2024/voice.take-2.wav"}, folder.path()).status, 0);  // made
  ASSERT_EQ(run({TOOL, "-o", "x.flac", "rec.2024/voice.take-2.wav"}, folder.path()).status, 0);
  ASSERT_EQ(run({TOOL, "--format", "au", "rec.2024/voice.take-2.wav"}, folder.path()).status, 0);
  EXPECT_EQ(read_sound(folder / "rec.2024" / "voice.take-2.zp.wav").info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(read_sound(folder / "out" / "new" / "voice.take-2.wav").info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(read_sound(folder / "x.flac").info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(read_sound(folder / "rec.2024" / "voice.take-2.zp.au").info.format, SF_FORMAT_AU | SF_FORMAT_PCM_16);
  // The same samples whatever the container.
  EXPECT_EQ(read_sound(folder / "x.flac").samples, read_sound(folder / "out" / "new" / "voice.take-2.wav").samples);
}

// The tags ffprobe sees in a file's container ("title" -> "A Title").
std::map<std::string, std::string> ffprobe_tags(const fs::path& path) {
  const RunResult r = run({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                           "default=noprint_wrappers=1", path.string()},
                          path.parent_path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> tags;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (line.rfind("TAG:", 0) == 0 && equals != std::string::npos) {
      tags[line.substr(4, equals - 4)] = line.substr(equals + 1);
    }
  }
  return tags;
}

// Tags written by ffmpeg come out where the output's format holds them (as
// ffprobe reads them), and -v names those it cannot hold.
TEST(Tags, KeptWhereTheFormatHoldsThem) {
  ZP_REQUIRE_TOOL("ffmpeg", "ffmpeg");
  TempDir folder;
  const std::vector<std::string> metadata = {"title=A Title", "artist=Some Artist", "comment=a comment",
                                             "album=The Album", "date=2024", "genre=Speech",
                                             "copyright=(c) me", "track=3", "license=CC0"};
  for (const char* name : {"t.wav", "t.flac"}) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=300:d=1:sample_rate=16000"};
    for (const std::string& m : metadata) argv.insert(argv.end(), {"-metadata", m});
    argv.emplace_back(name);
    const RunResult made = run(argv, folder.path());
    ASSERT_EQ(made.status, 0) << made.err;
  }
  struct Case {
    const char* input;
    std::vector<std::string> args;
    const char* output;
    std::vector<std::string> tags;  // as ffprobe names them, the input's values expected
    const char* not_kept;           // the -v line's end
  };
  const std::vector<std::string> wav_tags = {"title", "artist", "comment", "album", "date", "genre", "copyright"};
  const std::vector<Case> cases = {
      {"t.wav", {}, "t.zp.wav", wav_tags, " real time\n"},
      {"t.flac", {}, "t.zp.flac",
       {"title", "artist", "album", "date", "genre", "copyright", "track", "license"}, " real time\n"},
      {"t.flac", {"-o", "x.wav"}, "x.wav", {"title", "artist", "album", "date", "genre", "copyright", "track"},
       "; tags not kept: license\n"},
      {"t.wav", {"--format", "au"}, "t.zp.au", {},
       "; tags not kept: title, copyright, software, artist, comment, date, album, genre\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + (" -> " + std::string(c.output)));
    std::vector<std::string> argv = {TOOL, "-v", "-f"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.emplace_back(c.input);
    const RunResult r = run(argv, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.not_kept), std::string::npos) << r.err;
    const auto before = ffprobe_tags(folder / c.input);
    const auto after = ffprobe_tags(folder / c.output);
    for (const std::string& tag : c.tags) {
      ASSERT_TRUE(before.count(tag)) << tag;
      EXPECT_EQ(after.count(tag) ? after.at(tag) : "<none>", before.at(tag)) << tag;
    }
    if (c.tags.empty()) {
      EXPECT_TRUE(after.empty());
    }
  }
}

// What ffprobe says of a file's first audio stream and its container.
struct Probe {
  std::string codec;      // "mp3", "opus", "vorbis"
  std::string container;  // "mp3", "ogg"
  double kbps = 0.0;      // the container's average bitrate
};

Probe ffprobe(const fs::path& path) {
  const RunResult r = run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name:format=format_name,bit_rate", "-of", "default=noprint_wrappers=1",
                           path.string()},
                          path.parent_path());
  EXPECT_EQ(r.status, 0) << r.err;
  Probe probe;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string value = line.substr(line.find('=') + 1);
    if (line.rfind("codec_name=", 0) == 0) probe.codec = value;
    if (line.rfind("format_name=", 0) == 0) probe.container = value;
    if (line.rfind("bit_rate=", 0) == 0 && value != "N/A") probe.kbps = std::stod(value) / 1000.0;
  }
  return probe;
}

// Lossy files keep their codec and about their bitrate (estimated from the
// input's size and length), or take --bitrate's; .opus and --format opus
// are Ogg Opus, at the rates Opus takes.
TEST(LossyFormats, CodecAndBitrateKept) {
  ZP_REQUIRE_TOOL("ffmpeg", "ffmpeg");
  ZP_REQUIRE_TOOL("espeak-ng", "espeak-ng");
  TempDir folder;
  const RunResult voice = run({"espeak-ng", "-w", "voice.wav", "Speech kept in its codec, at its bitrate."},
                              folder.path());
  ASSERT_EQ(voice.status, 0) << voice.err;
  struct Case {
    const char* name;
    std::vector<std::string> make;  // ffmpeg's output options for in.EXT
    const char* input;
    std::vector<std::string> args;  // the tool's, before the input
    const char* output;
    const char* codec;
    double kbps;       // expected; 0: the input's
    double tolerance;  // share of it; 0: not checked
  };
  const std::vector<Case> cases = {
      {"mp3 192 kb/s", {"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "192k"}, "in.mp3", {}, "in.zp.mp3", "mp3", 0, 0.05},
      {"mp3 with --bitrate", {"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "192k"}, "in.mp3", {"--bitrate", "64"},
       "in.zp.mp3", "mp3", 64, 0.05},
      {"opus 32 kb/s", {"-ar", "48000", "-c:a", "libopus", "-b:a", "32k"}, "in.opus", {}, "in.zp.opus", "opus", 0, 0.15},
      // Vorbis encodes at a quality: its bitrate follows the sound only roughly.
      {"vorbis", {"-ar", "22050", "-c:a", "libvorbis", "-b:a", "64k"}, "in.ogg", {}, "in.zp.ogg", "vorbis", 0, 0.3},
      {"-o x.opus", {"-ar", "16000", "-c:a", "pcm_s16le"}, "in.wav", {"-o", "x.opus"}, "x.opus", "opus", 0, 0},
      {"--format opus", {"-ar", "24000", "-c:a", "pcm_s16le"}, "in.wav", {"--format", "opus", "--bitrate", "20"},
       "in.zp.opus", "opus", 20, 0.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> make = {"ffmpeg", "-v", "error", "-y", "-i", "voice.wav"};
    make.insert(make.end(), c.make.begin(), c.make.end());
    make.emplace_back(c.input);
    const RunResult made = run(make, folder.path());
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> argv = {TOOL, "-f"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.emplace_back(c.input);
    const RunResult r = run(argv, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Probe out = ffprobe(folder / c.output);
    EXPECT_EQ(out.codec, c.codec);
    EXPECT_EQ(out.container, std::string(c.codec) == "mp3" ? "mp3" : "ogg");
    if (c.tolerance > 0) {
      const double expected = c.kbps > 0 ? c.kbps : ffprobe(folder / c.input).kbps;
      EXPECT_NEAR(out.kbps, expected, c.tolerance * expected);
    }
    EXPECT_EQ(read_sound(folder / c.output).info.frames, read_sound(folder / c.input).info.frames);
  }
  // Opus's rates only, said before anything is written.
  ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-i", "voice.wav", "-ar", "44100", "cd.wav"}, folder.path()).status, 0);
  const auto before = snapshot(folder.path());
  const RunResult refused = run({TOOL, "--format", "opus", "cd.wav"}, folder.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cd.wav: Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, not 44100 Hz"), std::string::npos)
      << refused.err;
  EXPECT_EQ(snapshot(folder.path()), before);
}

// Formats libsndfile cannot read from a pipe are refused with the way round,
// which then works.
TEST(Pipes, UnseekableFormatsRefusedWithTheWayRound) {
  ZP_REQUIRE_TOOL("sox", "sox");
  ZP_REQUIRE_TOOL("ffmpeg", "ffmpeg");
  TempDir folder;
  make_with_sox(folder / "in.flac", {"-r", "16000", "-b", "16"}, 1, "0.5");
  ASSERT_EQ(run({"ffmpeg", "-v", "error", "-i", "in.flac", "-c:a", "pcm_s16be", "in.caf"}, folder.path()).status, 0);
  ASSERT_EQ(run({"ffmpeg", "-v", "error", "-i", "in.flac", "-rf64", "always", "-f", "wav", "in.rf64"}, folder.path()).status,
            0);
  for (const char* format : {"flac", "caf", "rf64"}) {
    SCOPED_TRACE(format);
    const std::string file = std::string("in.") + format;
    const RunResult r = shell("cat " + file + " | '" ZEROPHASE_TOOL "' - -o out.wav", folder.path());
    EXPECT_EQ(r.status, 1);
    std::string name = format;
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(r.err.find("standard input: " + name + " cannot be read from a pipe"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("ffmpeg -i x.") + format + " -f wav - | zerophase - ..."), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder / "out.wav"));
    const RunResult round = shell("ffmpeg -v error -i " + file + " -f wav - | '" ZEROPHASE_TOOL "' - -o out.wav", folder.path());
    EXPECT_EQ(round.status, 0) << round.err;
    EXPECT_EQ(read_sound(folder / "out.wav").info.frames, 8000);
    fs::remove(folder / "out.wav");
  }
}

// Pipes in and out: the samples are those of the file run, and the streamed
// WAV is read by sox and ffmpeg.
TEST(Pipes, StandardInputToStandardOutput) {
  ZP_REQUIRE_TOOL("sox", "sox");
  ZP_REQUIRE_TOOL("ffmpeg", "ffmpeg");
  TempDir folder;
  make_with_sox(folder / "in.wav", {"-r", "22050", "-b", "16"}, 2, "1.5");
  ASSERT_EQ(run({TOOL, "in.wav"}, folder.path()).status, 0);
  const Sound reference = read_sound(folder / "in.zp.wav");
  struct Case {
    const char* command;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"cat in.wav | '" ZEROPHASE_TOOL "' - -o - | cat > piped.wav", "piped.wav"},
      {"cat in.wav | '" ZEROPHASE_TOOL "' - | sox -t wav - piped.wav", "piped.wav"},
      {"'" ZEROPHASE_TOOL "' in.wav -o - | ffmpeg -v error -f wav -i - -c:a pcm_s16le piped.wav", "piped.wav"},
      {"ffmpeg -v error -i in.wav -f wav - | '" ZEROPHASE_TOOL "' - -o - | sox -t wav - piped.wav", "piped.wav"},
      {"sox in.wav -t aiff - | '" ZEROPHASE_TOOL "' - -o piped.wav", "piped.wav"},
      {"cat in.wav | '" ZEROPHASE_TOOL "' - --format flac | cat > piped.flac", "piped.flac"},
      {"cat in.wav | '" ZEROPHASE_TOOL "' - --format au | cat > piped.au", "piped.au"},
      {"'" ZEROPHASE_TOOL "' in.wav -o - > redirected.wav", "redirected.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult r = shell(c.command, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound piped = read_sound(folder / c.result);
    EXPECT_EQ(piped.info.channels, 2);
    EXPECT_EQ(piped.info.samplerate, 22050);
    EXPECT_EQ(piped.samples, reference.samples);
    fs::remove(folder / c.result);
  }
  // A container that cannot be streamed is refused with a hint.
  const RunResult aiff = shell("cat in.wav | '" ZEROPHASE_TOOL "' - -o - --format aiff | cat > /dev/null", folder.path());
  EXPECT_NE(aiff.status, 0);
  EXPECT_NE(aiff.err.find("cannot write AIFF PCM_16 to standard output"), std::string::npos) << aiff.err;
}

TEST(Batch, OneBadInputAmongGoodOnes) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  const std::vector<std::string> good = {"a.wav", "b.flac", "c.wav", "d.wav"};
  int channels = 1;
  for (const std::string& name : good) make_with_sox(folder / name, {"-r", "16000", "-b", "16"}, channels++, "1.0");
  std::ofstream(folder / "bad.wav") << "not a sound file";
  const RunResult r = run({TOOL, "-j", "3", "a.wav", "bad.wav", "b.flac", "c.wav", "d.wav"}, folder.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "zerophase: bad.wav: Format not recognised.\n"
            "zerophase: 1 of 5 inputs failed: bad.wav\n");
  for (const std::string& name : good) {
    const fs::path path(name);
    const fs::path output = folder / (path.stem().string() + ".zp" + path.extension().string());
    const Sound input = read_sound(folder / name);
    EXPECT_EQ(read_sound(output).samples,
              expected_output(folder / name, input.info.format, folder.path()).samples)
        << name;
  }
  EXPECT_FALSE(fs::exists(folder / "bad.zp.wav"));
  // -v: one line per file, naming input, output and format.
  const RunResult verbose = run({TOOL, "-v", "-f", "-j", "2", "a.wav", "b.flac"}, folder.path());
  EXPECT_EQ(verbose.status, 0);
  char settings[128];
  std::snprintf(settings, sizeof settings, "mode denoise, rule lag1, attenuation limit %g dB, strength %g,",
                ZP_DEFAULT_ATTENUATION_LIMIT_DB, ZP_DEFAULT_STRENGTH);
  EXPECT_NE(verbose.err.find(std::string("a.wav -> a.zp.wav: 1 ch, 16000 Hz, 1.00 s, WAV PCM_16 -> WAV PCM_16, ") +
                             settings),
            std::string::npos)
      << verbose.err;
  const RunResult rule = run({TOOL, "-v", "-f", "-m", "rule", "-n", "off", "a.wav"}, folder.path());
  EXPECT_NE(rule.err.find("WAV PCM_16, mode rule, rule lag1, noise shaping off, "), std::string::npos) << rule.err;
  EXPECT_NE(verbose.err.find("b.flac -> b.zp.flac: 2 ch"), std::string::npos) << verbose.err;
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
  TempDir folder;
  const RunResult help = run({TOOL, "--help"}, folder.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: zerophase [OPTION]... INPUT...\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  const RunResult version = run({TOOL, "--version"}, folder.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("zerophase ") + zp_version() + "\n");
  const RunResult unknown = run({TOOL, "--frobnicate", "a.wav"}, folder.path());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "zerophase: unknown option '--frobnicate'\nTry 'zerophase --help' for more information.\n");
  const RunResult none = run({TOOL}, folder.path());
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Starts the tool in `folder` with `args`, its standard error to
// `err_path` (empty: the null device), waits (at most 30 s) until the
// temporary file of `output` exists and has grown, and sends `signal_number`.
// Returns the wait status once it has ended (at most 30 s later).
int interrupt_while_writing(const fs::path& folder, const std::vector<std::string>& args, const std::string& output,
                            int signal_number, const fs::path& err_path = {}) {
  std::vector<std::string> argv = {TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  test_support::Child tool(argv, folder, err_path);
  EXPECT_TRUE(wait_until_writing(folder, output));
  tool.signal(signal_number);
  return tool.wait(30);
}

// Ctrl-C or a kill while a file is being written: the run ends by that
// signal and leaves no temporary file, no output, the input as it was.
TEST(Signals, InterruptedRunLeavesNoPartialOutput) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir made;
  make_with_sox(made / "long.wav", {"-r", "48000", "-b", "16"}, 2, "120");
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir folder;
    fs::copy_file(made / "long.wav", folder / "long.wav");
    const auto before = snapshot(folder.path());
    const int status = interrupt_while_writing(folder.path(), {"-q", "long.wav"}, "long.zp.wav", signal_number);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

// A run killed outright (SIGKILL, which nothing can catch) leaves its
// temporary file; the next run for that output removes it, as its writer is
// gone, and leaves alone one whose writer lives (this test process).
TEST(Signals, LeftoverTemporaryOfAGoneWriterIsRemoved) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  make_with_sox(folder / "long.wav", {"-r", "48000", "-b", "16"}, 2, "120");
  const int status = interrupt_while_writing(folder.path(), {"-q", "long.wav"}, "long.zp.wav", SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::string living = ".long.zp.wav." + std::to_string(::getpid()) + ".abcdef";
  std::ofstream(folder / living) << "being written";
  std::ofstream(folder / ".long.zp.wav.notmine") << "not a temporary of this tool";
  EXPECT_EQ(snapshot(folder.path()).size(), 4u);  // the input, the leftover and the two made here
  const RunResult r = run({TOOL, "-q", "long.wav"}, folder.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"long.wav", "long.zp.wav", living, ".long.zp.wav.notmine"}));
}

// Standard error a pipe that nobody reads: the messages are lost, but the
// batch is not: every input after the failed one is processed, and the exit
// status says that one failed.
TEST(Signals, BrokenStandardErrorStopsNothing) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  make_with_sox(folder / "a.wav", {"-r", "16000", "-b", "16"}, 1, "0.5");
  std::ofstream(folder / "bad.wav") << "not a sound file";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);  // no reader: every write to standard error meets a broken pipe
  test_support::Child tool({TOOL, "-j", "1", "bad.wav", "a.wav"}, folder.path(), {}, {}, {}, ends[1]);
  ::close(ends[1]);
  ASSERT_TRUE(tool.started());
  const int status = tool.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(fs::exists(folder / "a.zp.wav"));
}

// A batch stopped by Ctrl-C says how far it got, and the same command with
// --skip-existing finishes it: what was done is left as it is.
TEST(Signals, StoppedBatchResumesWithSkipExisting) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  make_with_sox(folder / "a.wav", {"-r", "16000", "-b", "16"}, 1, "0.5");
  make_with_sox(folder / "b.wav", {"-r", "48000", "-b", "16"}, 2, "120");
  fs::create_hard_link(folder / "b.wav", folder / "c.wav");
  const fs::path err = folder / "err.txt";
  const std::vector<std::string> batch = {"-j", "1", "--skip-existing", "a.wav", "b.wav", "c.wav"};
  const int status = interrupt_while_writing(folder.path(), batch, "b.zp.wav", SIGINT, err);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(snapshot(folder.path())["err.txt"], "zerophase: interrupted: 1 of 3 inputs done; not done: b.wav, c.wav\n");
  ASSERT_TRUE(fs::exists(folder / "a.zp.wav"));
  EXPECT_FALSE(fs::exists(folder / "b.zp.wav"));
  const auto first = snapshot(folder.path())["a.zp.wav"];

  std::vector<std::string> argv = {TOOL, "-v"};
  argv.insert(argv.end(), batch.begin(), batch.end());
  const RunResult resumed = run(argv, folder.path());
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("a.wav -> a.zp.wav: skipped, the output exists\n"), std::string::npos) << resumed.err;
  EXPECT_NE(resumed.err.find("b.wav -> b.zp.wav: 2 ch"), std::string::npos) << resumed.err;
  EXPECT_EQ(snapshot(folder.path())["a.zp.wav"], first);
  EXPECT_EQ(read_sound(folder / "c.zp.wav").samples, read_sound(folder / "b.zp.wav").samples);
}

// Standard error on a terminal: a progress bar with the overall figures and
// the speed, then a summary line; -q: nothing. (Whether a running file shows in it depends on
// how long the file takes; the bar's text is tested on its own.)
TEST(Progress, BarOnATerminalOnly) {
  ZP_REQUIRE_TOOL("sox", "sox");
  TempDir folder;
  make_with_sox(folder / "a.wav", {"-r", "48000", "-b", "16"}, 2, "20");
  make_with_sox(folder / "b.wav", {"-r", "48000", "-b", "16"}, 1, "20");
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "-q" : "default");
    test_support::TerminalRun terminal({TOOL, "-f", "-j", "2", quiet ? "-q" : "-f", "a.wav", "b.wav"}, folder.path());
    const int status = terminal.finish(120000);
    const std::string& screen = terminal.transcript();
    EXPECT_EQ(status, 0);
    if (quiet) {
      EXPECT_EQ(screen, "");
    } else {
      EXPECT_NE(screen.find("real time"), std::string::npos) << screen;
      EXPECT_NE(screen.find("files"), std::string::npos) << screen;
      EXPECT_NE(screen.find("%"), std::string::npos) << screen;
      EXPECT_NE(screen.find('\r'), std::string::npos);
      // Once the bar has gone, one line sums the batch up.
      const std::string summary = "\033[Kzerophase: 2 of 2 inputs done, 40.0 s of audio in ";
      ASSERT_NE(screen.find(summary), std::string::npos) << screen;
      EXPECT_NE(screen.find(" real time\r\n", screen.find(summary)), std::string::npos) << screen;
    }
  }
}

}  // namespace
}  // namespace zp::cli::test

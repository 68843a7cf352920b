// The tool's pure parts: the command line, output naming, the choice of
// the output format, each as a table of cases, the progress bar's text, and
// the raw 24-bit samples' way through the library against libsndfile's own
// conversions.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <iterator>
#include <string>
#include <vector>

#include "capi/pcm24_processing.h"
#include "cli/formats.h"
#include "cli/options.h"
#include "cli/output_plan.h"
#include "cli/pcm24.h"
#include "cli/progress.h"
#include "spectral/kernel_dispatch.h"

namespace zp::cli {
namespace {

// Runs the real parser on a built argv. The program name goes in before the pointers are taken,
// because the insertion may move the strings. The closing null pointer follows the argv convention
// and is not counted in argc. The pointers refer to this function's own copy of args, so they are
// good only until it returns.
ParsedCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zerophase");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(args.size()), argv.data());
}

// One command line and what it must lead to. An empty text is found in any string, so a row with
// -1 and "" checks only that the command line is accepted.
struct UsageCase {
  std::vector<std::string> args;
  int status;            // -1: runs
  const char* text;      // part of the message or of stdout
};

// Besides single bad values, the rows fix how options act on each other: -h wins over an unknown
// option that follows it, -o goes with neither -d nor a second input, and an unknown extension
// after -o is refused unless --format names the container. A name without an extension is
// accepted.
TEST(CommandLine, StatusesAndMessages) {
  // The texts are matched as substrings, blanks included: the blank that ends "known: wav " shows
  // that the list starts with wav as a whole word.
  const std::vector<UsageCase> cases = {
      {{"a.wav"}, -1, ""},
      {{"--help"}, 0, "Usage: zerophase [OPTION]... INPUT..."},
      {{"-h", "--bogus"}, 0, "Usage:"},
      {{"--version"}, 0, "zerophase 1.0.0\n"},
      {{"--bogus", "a.wav"}, 2, "unknown option '--bogus'\nTry 'zerophase --help'"},
      {{"-x", "a.wav"}, 2, "unknown option '-x'"},
      {{"a.wav", "-j"}, 2, "option '-j' needs a value"},
      {{"-j", "0", "a.wav"}, 2, "-j needs a number of jobs from 1 to 1024, not '0'"},
      {{"-j", "3x", "a.wav"}, 2, "not '3x'"},
      {{"-r", "lag2", "a.wav"}, 2, "unknown rule 'lag2' (lag1 or pitch)"},
      {{"-m", "quiet", "a.wav"}, 2, "unknown mode 'quiet' (denoise or rule)"},
      {{"--attenuation-limit", "101", "a.wav"}, 2, "--attenuation-limit needs a number of dB from 0 to 100, not '101'"},
      {{"--attenuation-limit=-1", "a.wav"}, 2, "not '-1'"},
      {{"--attenuation-limit=12dB", "a.wav"}, 2, "not '12dB'"},
      {{"--attenuation-limit=nan", "a.wav"}, 2, "not 'nan'"},
      {{"--strength", "2.5", "a.wav"}, 2, "--strength needs a number from 0 to 2, not '2.5'"},
      {{"--strength=", "a.wav"}, 2, "not ''"},
      {{"--strength=inf", "a.wav"}, 2, "not 'inf'"},
      {{"-n", "yes", "a.wav"}, 2, "-n needs on or off, not 'yes'"},
      {{"a.wav", "--noise-shaping"}, 2, "needs a value"},
      {{"--format", "mp4", "a.wav"}, 2, "unknown format 'mp4'"},
      {{"--subtype", "PCM_12", "a.wav"}, 2, "unknown subtype 'PCM_12'"},
      {{}, 2, "no input file"},
      {{"-o", "x.wav", "a.wav", "b.wav"}, 2, "-o names one output"},
      {{"-o", "x.wav", "-d", "out", "a.wav"}, 2, "-o and -d cannot be used together"},
      {{"-", "-"}, 2, "standard input ('-') can be read only once"},
      {{"-f", "--skip-existing", "a.wav"}, 2, "-f and --skip-existing cannot be used together"},
      {{"-o", "x.xyz", "a.wav"}, 2, "-o x.xyz: unknown extension '.xyz'; known: wav "},
      {{"-o", "x.xyz", "--format", "wav", "a.wav"}, -1, ""},
      {{"-o", "noext", "a.wav"}, -1, ""},
      {{"--bitrate", "0", "a.wav"}, 2, "--bitrate needs kb/s from 6 to 1536, not '0'"},
      {{"--bitrate=96k", "a.wav"}, 2, "not '96k'"},
      {{"-d", "out", "-"}, 2, "-d needs named inputs"},
  };
  for (const UsageCase& c : cases) {
    const ParsedCommandLine parsed = parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    // An absent exit status means the tool would go on to run, which the table writes as -1.
    EXPECT_EQ(parsed.exit_status.value_or(-1), c.status);
    EXPECT_NE(parsed.text.find(c.text), std::string::npos) << parsed.text;
  }
}

TEST(CommandLine, ReadsEveryOption) {
  // Several spellings in one command line: -fqj3 is -f, -q and -j with its value attached, long
  // options take their value after = or as the next argument, and a subtype's name may be in lower
  // case. After --, "-in.wav" is an input although it starts with a dash.
  const ParsedCommandLine parsed =
      parse({"-m", "rule", "-r", "pitch", "-n", "off", "-fqj3", "--format=flac", "--subtype", "pcm_24", "-o", "out.flac",
             "--attenuation-limit", "12.5", "--strength=0.25", "--", "-in.wav"});
  // A refused command line ends the test here and shows the parser's message, since the options
  // below would mean nothing.
  ASSERT_FALSE(parsed.exit_status) << parsed.text;
  const Options& o = parsed.options;
  EXPECT_EQ(o.processing.mode, ZP_MODE_RULE);
  EXPECT_EQ(o.processing.rule, ZP_RULE_PITCH);
  // Exact comparison is right here: 12.5 and 0.25 have exact binary forms, so reading them
  // involves no rounding.
  EXPECT_EQ(o.processing.attenuation_limit_db, 12.5);
  EXPECT_EQ(o.processing.strength, 0.25);
  EXPECT_FALSE(o.processing.noise_shaping);
  EXPECT_TRUE(o.force);
  EXPECT_EQ(o.jobs, 3u);
  EXPECT_EQ(o.verbosity, Verbosity::quiet);
  EXPECT_EQ(o.format.container, SF_FORMAT_FLAC);
  EXPECT_EQ(o.format.subtype, SF_FORMAT_PCM_24);
  EXPECT_EQ(o.output, "out.flac");
  EXPECT_EQ(o.inputs, std::vector<std::string>{"-in.wav"});
  // A format's name may say the sample type too, unless --subtype says another.
  const FormatWish opus = parse({"--format", "opus", "a.wav"}).options.format;
  EXPECT_EQ(opus.container, SF_FORMAT_OGG);
  EXPECT_EQ(opus.subtype, SF_FORMAT_OPUS);
  // --subtype stands before --format here and still wins over the sample type that "opus" brings,
  // so the order of the two must not matter.
  EXPECT_EQ(parse({"--subtype", "vorbis", "--format", "opus", "a.wav"}).options.format.subtype, SF_FORMAT_VORBIS);
  EXPECT_EQ(parse({"--bitrate", "96", "a.wav"}).options.bitrate_kbps, 96.0);
  // The default rule and the defaults of the rest.
  const Options plain = parse({"a.wav"}).options;
  EXPECT_EQ(plain.processing.mode, ZP_MODE_DENOISE);
  EXPECT_EQ(plain.processing.rule, ZP_RULE_LAG1);
  EXPECT_EQ(plain.processing.attenuation_limit_db, ZP_DEFAULT_ATTENUATION_LIMIT_DB);
  EXPECT_EQ(plain.processing.strength, ZP_DEFAULT_STRENGTH);
  EXPECT_EQ(parse({"--mode=denoise", "a.wav"}).options.processing.mode, ZP_MODE_DENOISE);
  EXPECT_TRUE(plain.processing.noise_shaping);
  EXPECT_TRUE(parse({"--noise-shaping=on", "a.wav"}).options.processing.noise_shaping);
  EXPECT_FALSE(plain.force);
  EXPECT_FALSE(plain.skip_existing);
  EXPECT_TRUE(parse({"--skip-existing", "a.wav"}).options.skip_existing);
  // 0 stands for no number given; it cannot come from the command line, where -j 0 is refused.
  EXPECT_EQ(plain.jobs, 0u);
  EXPECT_EQ(plain.verbosity, Verbosity::normal);
}

// A file that cannot be opened gives an empty string, so the searches in the caller fail instead
// of passing unnoticed.
std::string file_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fills a pattern that must take exactly three doubles, in the order low, high, default. %g drops
// trailing zeros, so 100.0 is written "100", as a person would write it in the documents.
std::string numbers(const char* pattern, double low, double high, double fallback) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, low, high, fallback);
  return text;
}

// The man page and the README name the denoise mode's ranges and defaults
// as the library has them (--help takes them from the header).
TEST(CommandLine, DocumentedDefaultsAreTheLibrarys) {
  const std::string man = file_text(ZP_MAN_PAGE);
  const std::string readme = file_text(ZP_README);
  for (const char* option : {"attenuation", "strength"}) {
    SCOPED_TRACE(option);
    // Compares the characters; == on the two const char pointers would compare addresses.
    const bool db = std::string(option) == "attenuation";
    const double low = db ? ZP_MIN_ATTENUATION_LIMIT_DB : ZP_MIN_STRENGTH;
    const double high = db ? ZP_MAX_ATTENUATION_LIMIT_DB : ZP_MAX_STRENGTH;
    const double fallback = db ? ZP_DEFAULT_ATTENUATION_LIMIT_DB : ZP_DEFAULT_STRENGTH;
    // The phrase must stand in the man page character for character. A line break or markup inside
    // it breaks the match even when the numbers are right, so rewrapping that paragraph can fail
    // this test.
    EXPECT_NE(man.find(numbers(db ? "from %g to %g dB (default %g)" : "from %g to %g (default %g)", low, high,
                               fallback)),
              std::string::npos);
    EXPECT_NE(readme.find(numbers("(%g to %g, default %g)", low, high, fallback)), std::string::npos);
  }
}

// The options are parsed ahead of the input, and the expected name is compared whole, folder
// included.
struct NameCase {
  std::vector<std::string> options;  // before the input
  const char* input;
  const char* output;
};

// The rows set the naming rules. ".zp" goes before the last extension only, so dots in a folder or
// in the stem stay. With -d the input's folder is dropped and no ".zp" is added. A wished format
// keeps an extension that already suits it, such as .aif for aiff or .WAV for wav, and replaces
// others; .ogg and .opus are told apart although both are Ogg containers.
TEST(OutputName, WholeStemKeptBesideTheInput) {
  const std::vector<NameCase> cases = {
      {{}, "voice.wav", "voice.zp.wav"},
      {{}, "../voice.wav", "../voice.zp.wav"},
      {{}, "rec.2024/voice.take-2^b.wav", "rec.2024/voice.take-2^b.zp.wav"},
      {{}, "./a/b.FLAC", "./a/b.zp.FLAC"},
      {{}, "noext", "noext.zp"},
      {{}, "-", "-"},
      {{"-o", "x.flac"}, "in.wav", "x.flac"},
      {{"-o", "-"}, "in.wav", "-"},
      {{"-d", "out"}, "rec.2024/voice.wav", "out/voice.wav"},
      {{"--format", "flac"}, "a/voice.wav", "a/voice.zp.flac"},
      {{"--format", "aiff"}, "voice.aif", "voice.zp.aif"},
      {{"--format", "flac", "-d", "out"}, "voice.wav", "out/voice.flac"},
      {{"--format", "opus"}, "voice.ogg", "voice.zp.opus"},
      {{"--format", "ogg"}, "voice.opus", "voice.zp.ogg"},
      {{"--format", "mp3"}, "voice.wav", "voice.zp.mp3"},
      {{"--format", "wav", "--subtype", "FLOAT"}, "voice.WAV", "voice.zp.WAV"},
  };
  for (const NameCase& c : cases) {
    std::vector<std::string> args = c.options;
    args.emplace_back(c.input);
    const ParsedCommandLine parsed = parse(args);
    // The name is derived from the parsed options, so a row that does not parse stops the test,
    // while a wrong name lets the later rows run.
    ASSERT_FALSE(parsed.exit_status) << parsed.text;
    EXPECT_EQ(output_name_for(c.input, parsed.options), c.output) << c.input;
  }
}

// Formats are libsndfile's codes: container, subtype and byte order joined by |. In the wish,
// container first, 0 leaves that part open.
struct FormatCase {
  int input;
  int channels;
  FormatWish wish;
  int expected;  // 0: none fits
};

// With no wish the whole code is kept, down to the byte order. When only the container is wished,
// the subtype follows the input where it can: float becomes PCM_24 in FLAC, which has no float
// samples, while u-law, MP3 and Opus inputs become PCM_16. An explicit pair that does not fit,
// such as FLAC with FLOAT, gives no format rather than a substitute.
TEST(OutputFormat, SameAsTheInputUnlessWishedOtherwise) {
  const std::vector<FormatCase> cases = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, {}, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 1, {},
       SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, {SF_FORMAT_FLAC, 0}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, {SF_FORMAT_FLAC, 0}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, {SF_FORMAT_OGG, 0}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, {SF_FORMAT_WAV, 0}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, {0, SF_FORMAT_FLOAT}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, {SF_FORMAT_FLAC, SF_FORMAT_FLOAT}, 0},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 9, {SF_FORMAT_FLAC, 0}, 0},  // FLAC holds 8 channels
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, {SF_FORMAT_OGG, SF_FORMAT_OPUS}, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, {SF_FORMAT_WAV, 0}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, {SF_FORMAT_FLAC, 0}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, {}, SF_FORMAT_OGG | SF_FORMAT_OPUS},
  };
  for (const FormatCase& c : cases) {
    const auto chosen = choose_output_format(c.input, c.channels, 48000, c.wish);
    SCOPED_TRACE(container_name(c.input) + " " + subtype_name(c.input));
    // An empty result becomes 0, which cannot be mistaken for a real format, since a real one has
    // container bits set.
    EXPECT_EQ(chosen.value_or(0), c.expected);
  }
}

// The bar's text as files start, advance and end (no terminal, no drawing
// thread): the overall share, ended/all, and each running file's share; a
// file of unknown length shows its name alone.
TEST(Progress, BarTextFollowsTheFiles) {
  Progress progress(false, {"a.wav", "b.wav", "-"});
  // rfind with position 0 can match only at the very start, so a result of 0 means that the line
  // begins with this text.
  EXPECT_EQ(progress.bar_line().rfind("[--------------------] 0%  0/3 files  ", 0), 0u)
      << progress.bar_line();
  progress.begin(0, 1000, 48000);
  progress.advance(0, 450);
  progress.begin(2, 0, 16000);
  std::string line = progress.bar_line();
  // Each file counts for an equal third, whatever its length: 450 of 1000 is 0.45, and 0.45 / 3 is
  // 15%, or 3 of the 20 cells. The file of unknown length adds nothing to the share.
  EXPECT_EQ(line.rfind("[###-----------------] 15%  0/3 files  ", 0), 0u) << line;
  // What stands between the prefix and " real time" is left unchecked. The running files follow in
  // the order of the list.
  EXPECT_NE(line.find(" real time | a.wav 45% | -"), std::string::npos) << line;
  // b.wav has not begun, so it must not be named yet.
  EXPECT_EQ(line.find("b.wav"), std::string::npos) << line;
  progress.end(0);
  progress.begin(1, 2000, 48000);
  progress.advance(1, 2000);
  line = progress.bar_line();
  // One ended file and one at 100% make 2 of 3, or 66.67%: the percentage is cut to 66, not
  // rounded to 67, and 13.3 cells become 13.
  EXPECT_EQ(line.rfind("[#############-------] 66%  1/3 files  ", 0), 0u) << line;
  // A file that has reached 100% stays in the list, and out of the ended count, until end is
  // called for it.
  EXPECT_NE(line.find(" real time | b.wav 100% | -"), std::string::npos) << line;
  EXPECT_EQ(line.find("a.wav"), std::string::npos) << line;
}

// A file of `format` in a temporary file that libsndfile writes and reads.
class LibraryFile {
 public:
  // The temporary file has no name to clean up: it disappears when it is closed. Nothing is opened
  // in libsndfile until open is called.
  explicit LibraryFile(int format, int channels = 1) : file_(std::tmpfile()) {
    info_.samplerate = 48000;
    info_.channels = channels;
    info_.format = format;
  }
  // The handle goes first, because sf_close may still write to the descriptor that fclose then
  // closes.
  ~LibraryFile() {
    if (handle_ != nullptr) sf_close(handle_);
    std::fclose(file_);
  }
  // A copy would close the same handle and the same stream a second time.
  LibraryFile(const LibraryFile&) = delete;
  LibraryFile& operator=(const LibraryFile&) = delete;

  // Closes the handle from the call before, so a pointer returned earlier must not be used again.
  // Opening to read after writing relies on this: closing the writer completes the header that the
  // reader needs.
  SNDFILE* open(int mode) {
    if (handle_ != nullptr) sf_close(handle_);
    if (mode == SFM_READ) {
      // Both openings share one descriptor and so one file position, which writing left further
      // on; reading has to start again from the beginning.
      std::fflush(file_);
      ::lseek(fileno(file_), 0, SEEK_SET);
      // For reading, libsndfile wants the format to be 0 and fills it in from the header.
      info_.format = 0;
    }
    // SF_FALSE leaves the descriptor open when the handle is closed, so that the file can be
    // opened again and file_ stays its owner. After a failed open, handle_ is null and nothing is
    // closed twice.
    handle_ = sf_open_fd(fileno(file_), mode, &info_, SF_FALSE);
    return handle_;
  }
  // After opening to read, this is what libsndfile found in the file, not what the constructor
  // asked for.
  const SF_INFO& info() const { return info_; }

 private:
  std::FILE* file_;
  SF_INFO info_{};
  SNDFILE* handle_ = nullptr;
};

TEST(RawPcm24, OnlyLittleEndianPcm24FilesAreRaw) {
  struct Case {
    int format;
    bool raw;
  };
  // Width alone is not enough: the samples must also lie in the file uncompressed with the low
  // byte first. AIFF is big-endian by default, and FLAC stores compressed frames.
  for (const Case c : {Case{SF_FORMAT_WAV | SF_FORMAT_PCM_24, true}, Case{SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, true},
                       Case{SF_FORMAT_W64 | SF_FORMAT_PCM_24, true}, Case{SF_FORMAT_RF64 | SF_FORMAT_PCM_24, true},
                       Case{SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, false},  // RIFX
                       Case{SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false}, Case{SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
                       Case{SF_FORMAT_WAV | SF_FORMAT_PCM_16, false}, Case{SF_FORMAT_WAV | SF_FORMAT_FLOAT, false}}) {
    SCOPED_TRACE(std::to_string(c.format));
    LibraryFile file(c.format);
    SNDFILE* out = file.open(SFM_WRITE);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    // Asked once of a handle that writes and once of one that reads, since the answer has to hold
    // for both input and output files.
    EXPECT_EQ(is_raw_pcm24(out, c.format), c.raw);
    const float silence[4] = {};
    ASSERT_EQ(sf_writef_float(out, silence, 4), 4);
    SNDFILE* in = file.open(SFM_READ);
    ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
    // Uses the format read from the header, as a reader of an unknown file would have it.
    EXPECT_EQ(is_raw_pcm24(in, file.info().format), c.raw);
  }
}

// Every 24-bit sample reads as libsndfile reads it, and results write as
// it writes their floats with clipping on (the library's rules for raw
// 24-bit files, then the tool's framing): every value read back, the
// rounding ties and the steps either side of them, the full-scale edges,
// values beyond them, infinities, NaN and subnormals, and a spread of
// ordinary values.
TEST(RawPcm24, ConversionsAreLibsndfiles) {
  const SampleKernels& kernels = sample_kernels_for(SimdPath::automatic);
  // All 2^24 patterns of 24 bits, so the reading direction is checked in full rather than by
  // samples.
  constexpr std::size_t ALL = std::size_t{1} << 24;
  std::vector<unsigned char> every(ALL * PCM24_BYTES + PCM24_PADDING);
  for (std::size_t v = 0; v < ALL; ++v) {
    // Low byte first, as a WAV file holds it: 0x123456 becomes 56 34 12. The patterns from
    // 0x800000 up are the negative samples, with 0xFFFFFF being -1.
    for (std::size_t b = 0; b < PCM24_BYTES; ++b) every[PCM24_BYTES * v + b] = static_cast<unsigned char>(v >> (8 * b));
  }
  LibraryFile read_file(SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  SNDFILE* raw_out = read_file.open(SFM_WRITE);
  ASSERT_NE(raw_out, nullptr);
  // Raw writing puts the bytes into the file without conversion, and its count is in bytes, not
  // frames.
  ASSERT_EQ(sf_write_raw(raw_out, every.data(), ALL * PCM24_BYTES), static_cast<sf_count_t>(ALL * PCM24_BYTES));
  SNDFILE* reader = read_file.open(SFM_READ);
  ASSERT_NE(reader, nullptr);
  std::vector<float> floats(ALL);
  ASSERT_EQ(sf_readf_float(reader, floats.data(), ALL), static_cast<sf_count_t>(ALL));
  // 65536 divides 2^24 into exactly 256 pieces, so there is no shorter last piece to handle.
  constexpr std::size_t PIECE = 65536;
  std::vector<double> doubles(PIECE);
  for (std::size_t at = 0; at < ALL; at += PIECE) {
    kernels.pcm24_in(&every[PCM24_BYTES * at], PCM24_BYTES, doubles.data(), PIECE);
    for (std::size_t i = 0; i < PIECE; ++i) {
      // Exact equality is possible because a float has 24 significant bits: each sample divided by
      // 2^23 fits without rounding, as 0x400000 gives 0.5, and widening it to double changes
      // nothing.
      ASSERT_EQ(doubles[i], static_cast<double>(floats[at + i])) << "sample " << at + i;
    }
  }

  std::vector<float> values = floats;  // read back, they write as they were
  for (std::int64_t k = -300; k <= 300; ++k) {  // ties of the rounding, at several scales
    // At step 2^-31, one count of a 32-bit sample, k = 1 gives 1.5 counts, halfway between 1 and
    // 2. The numbers need few bits, so the cast to float keeps the ties exact; the two nextafter
    // values lie just above and just below a whole multiple of the step.
    for (const double step : {0x1p-32, 0x1p-31, 0x1p-24, 0x1p-20}) {
      values.push_back(static_cast<float>((static_cast<double>(k) + 0.5) * step));
      values.push_back(std::nextafter(static_cast<float>(static_cast<double>(k) * step), 1.0f));
      values.push_back(std::nextafter(static_cast<float>(static_cast<double>(k) * step), -1.0f));
    }
  }
  const float inf = std::numeric_limits<float>::infinity();
  // The range is not symmetric: -1.0 is exactly the lowest sample, -8388608, while 1.0 would be
  // 8388608, one more than the highest, and has to be clipped.
  for (const float v : {1.0f, -1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f),
                        std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f), 1.5f, -1.5f, 1e30f, -1e30f,
                        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), inf, -inf,
                        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                        -std::numeric_limits<float>::denorm_min(), 0.0f, -0.0f}) {
    values.push_back(v);
  }
  // A fixed start makes each run test the same values; the unsigned arithmetic wraps at 2^32 by
  // definition.
  std::uint32_t state = 2026;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits are scaled to the range from 0 up to, but not including, 2 and then moved
    // down by 1: 0 gives -1, and 0x800000 gives 0.
    values.push_back(static_cast<float>(state >> 8) * 0x1p-23f - 1.0f);
  }
  LibraryFile write_file(SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  SNDFILE* writer = write_file.open(SFM_WRITE);
  ASSERT_NE(writer, nullptr);
  // Has to come before the write. Clipping is off by default in libsndfile, and values beyond full
  // scale could then wrap round instead of stopping at the edge.
  sf_command(writer, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  ASSERT_EQ(sf_writef_float(writer, values.data(), static_cast<sf_count_t>(values.size())),
            static_cast<sf_count_t>(values.size()));
  SNDFILE* written = write_file.open(SFM_READ);
  ASSERT_NE(written, nullptr);
  const std::size_t size = values.size() * PCM24_BYTES;
  std::vector<unsigned char> want(size), bytes(size + PCM24_PADDING);
  // Reads the stored bytes themselves, so that no second conversion can hide a difference.
  ASSERT_EQ(sf_read_raw(written, want.data(), static_cast<sf_count_t>(size)), static_cast<sf_count_t>(size));
  // Widening to double is exact, so both ways start from the same numbers.
  const std::vector<double> results(values.begin(), values.end());
  std::vector<std::int32_t> samples(values.size());
  kernels.pcm24_out(results.data(), 1.0, samples.data(), samples.size());
  // pcm24_frames takes an array of channel pointers; the address of a single pointer serves as an
  // array of one channel.
  const std::int32_t* mono = samples.data();
  pcm24_frames(&mono, 1, bytes.data(), samples.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Comparing bytes rather than values also works for the NaN input, which would not equal
    // itself as a float.
    ASSERT_EQ(std::memcmp(&bytes[PCM24_BYTES * i], &want[PCM24_BYTES * i], PCM24_BYTES), 0)
        << "float " << values[i] << " (sample " << i << ")";
  }
}

// Channels framed as the file holds them: the stereo form and the general
// one give the bytes of the samples written one after another, for frames
// in whole vectors and past them.
TEST(RawPcm24, FramesAreTheSamplesInterleaved) {
  std::vector<std::int32_t> interleaved;
  std::uint32_t state = 7;
  // Enough for the largest case, 3 channels of 1003 frames; the smaller cases use the front part.
  for (int i = 0; i < 3 * 1003; ++i) {
    state = state * 1664525u + 1013904223u;
    // The shift keeps the sign, so the results cover -8388608 to 8388607: 0xFFFFFF00 is -256 and
    // becomes -1.
    interleaved.push_back(static_cast<std::int32_t>(state) >> 8);
  }
  // The highest and lowest samples stand first, so they fall into the first frame, in channels 0
  // and 1, wherever there is a frame.
  interleaved[0] = 8388607;
  interleaved[1] = -8388608;
  for (const std::size_t channels : {std::size_t{2}, std::size_t{3}}) {
    // With 0 frames the channel vectors are empty and their pointers may be null; the call must
    // cope and the comparison covers no bytes. 1003 is 250 groups of 4 and 3 over.
    for (const std::size_t frames : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7},
                                     std::size_t{1003}}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
      std::vector<std::vector<std::int32_t>> split(channels, std::vector<std::int32_t>(frames));
      std::vector<const std::int32_t*> from;
      for (std::size_t c = 0; c < channels; ++c) {
        // Takes the channels apart: with 3 channels, frame 2 of channel 1 is interleaved[7].
        for (std::size_t i = 0; i < frames; ++i) split[c][i] = interleaved[channels * i + c];
        from.push_back(split[c].data());
      }
      const std::size_t size = channels * frames * PCM24_BYTES;
      std::vector<unsigned char> want(size + PCM24_PADDING), bytes(size + PCM24_PADDING);
      const std::int32_t* one = interleaved.data();
      // The reference is the one-channel form run over the interleaved samples as if they were one
      // long channel, the same form that the test above holds against libsndfile.
      pcm24_frames(&one, 1, want.data(), channels * frames);
      pcm24_frames(from.data(), channels, bytes.data(), frames);
      // Only the sample bytes count; the padding after them is no part of the result.
      ASSERT_EQ(std::memcmp(bytes.data(), want.data(), size), 0);
    }
  }
}

}  // namespace
}  // namespace zp::cli

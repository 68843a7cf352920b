// side_by_side workdir wavproc-lag1 wavproc-pitch zerophase [speex_runner]:
// the whole programs against their peers on the same inputs, each beside the
// floor measured here (the same bytes read and written in 64 KB blocks, or
// for the zerophase tool through libsndfile as raw bytes in the tool's
// blocks, plus the engine's own time on the samples, in this process).
// - 10 minutes of noisy 16 kHz speech-like audio (speech.wav): the offline
//   programs and the zerophase tool's defaults on one core against SpeexDSP's
//   suppressor (skipped without its runner).
// - 10 minutes of 48 kHz stereo 24-bit audio (stereo24.wav): the zerophase
//   tool's defaults on one core and on two against sox's noisered (skipped
//   without sox on the PATH; the whole part without the tool, given as "-").
// Runs in workdir (so the programs' output name, cut at the first '-' or '.',
// stays short and inside it); the tools take turns, round after round, and
// each one's median wall time is printed as a real-time factor (audio
// seconds per second of run) with its ratios to the peer and to the floor.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capi/zerophase.h"
#include "frame/frame_processor.h"
#include "tools/test_signals.h"
#include "offline/offline_run.h"
#include "offline/wav_header.h"

#if defined(ZP_SIDE_BY_SIDE_SNDFILE)
#include <sndfile.h>

#include "cli/denoise.h"
#include "cli/pcm24.h"
#endif

extern char** environ;

namespace {

constexpr int RATE = 16000;
constexpr double SECONDS = 600.0;
constexpr int ROUNDS = 5;
constexpr int STEREO_RATE = 48000;
constexpr int STEREO_ROUNDS = 3;
constexpr double STEREO_PIECE_SECONDS = 60.0;  // the stereo input repeats a minute of each channel
constexpr std::size_t COPY_BLOCK = 65536;
constexpr std::size_t ENGINE_BLOCK = 16384;

bool write_input(const std::string& path) {
  const std::vector<double> x = zp::test_signals::speech_like(RATE, SECONDS, 2026, 0.02);
  std::vector<unsigned char> bytes;
  bytes.reserve(2 * x.size());
  for (const double v : x) {
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32768.0));
    bytes.push_back(static_cast<unsigned char>(s & 0xFF));
    bytes.push_back(static_cast<unsigned char>(s >> 8));
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = zp::write_wav_header(f, 1, RATE, static_cast<std::uint32_t>(x.size()));
  ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A minute of speech-like audio for each of two channels, as floats.
std::vector<std::vector<float>> stereo_piece() {
  std::vector<std::vector<float>> channels;
  for (const std::uint64_t seed : {2027u, 2028u}) {
    const std::vector<double> x = zp::test_signals::speech_like(STEREO_RATE, STEREO_PIECE_SECONDS, seed, 0.02);
    channels.emplace_back(x.begin(), x.end());
  }
  return channels;
}

void put_le(std::vector<unsigned char>& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// SECONDS of 48 kHz stereo 24-bit PCM: the piece over and over.
bool write_stereo_input(const std::string& path, const std::vector<std::vector<float>>& piece) {
  const std::size_t frames_per_piece = piece[0].size();
  const auto pieces = static_cast<std::size_t>(SECONDS / STEREO_PIECE_SECONDS);
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames_per_piece * pieces * 2 * 3);
  std::vector<unsigned char> bytes;
  for (const char* id : {"RIFF"}) bytes.insert(bytes.end(), id, id + 4);
  put_le(bytes, 36 + data_bytes, 4);
  for (const char* id : {"WAVEfmt "}) bytes.insert(bytes.end(), id, id + 8);
  put_le(bytes, 16, 4);
  put_le(bytes, 1, 2);  // PCM
  put_le(bytes, 2, 2);
  put_le(bytes, STEREO_RATE, 4);
  put_le(bytes, STEREO_RATE * 6, 4);
  put_le(bytes, 6, 2);
  put_le(bytes, 24, 2);
  for (const char* id : {"data"}) bytes.insert(bytes.end(), id, id + 4);
  put_le(bytes, data_bytes, 4);
  for (std::size_t i = 0; i < frames_per_piece; ++i) {
    for (const std::vector<float>& channel : piece) {
      const auto sample = static_cast<std::int32_t>(static_cast<double>(channel[i]) * 8388607.0);
      put_le(bytes, static_cast<std::uint32_t>(sample), 3);
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, 44, f) == 44;
  for (std::size_t p = 0; p < pieces && ok; ++p) {
    ok = std::fwrite(bytes.data() + 44, 1, bytes.size() - 44, f) == bytes.size() - 44;
  }
  return std::fclose(f) == 0 && ok;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The I/O floor: `input` read and written to `output` in 64 KB blocks;
// the wall time in seconds, negative on a failure.
double timed_copy(const std::string& input, const std::string& output) {
  const auto start = std::chrono::steady_clock::now();
  std::FILE* in = std::fopen(input.c_str(), "rb");
  std::FILE* out = std::fopen(output.c_str(), "wb");
  bool ok = in != nullptr && out != nullptr;
  std::vector<unsigned char> block(COPY_BLOCK);
  while (ok) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), in);
    if (n == 0) break;
    ok = std::fwrite(block.data(), 1, n, out) == n;
  }
  if (in != nullptr) std::fclose(in);
  if (out != nullptr) ok = std::fclose(out) == 0 && ok;
  return ok ? seconds_since(start) : -1.0;
}

// The tool's I/O floor: `input` opened by libsndfile, its samples read as
// raw bytes and written to `output` in the same format, BLOCK_FRAMES frames
// at a time, as the tool reads and writes 24-bit files; the copy of 64 KB
// blocks without libsndfile.
double timed_tool_copy(const std::string& input, const std::string& output) {
#if defined(ZP_SIDE_BY_SIDE_SNDFILE)
  const auto start = std::chrono::steady_clock::now();
  SF_INFO info{};
  SNDFILE* in = sf_open(input.c_str(), SFM_READ, &info);
  SNDFILE* out = in != nullptr ? sf_open(output.c_str(), SFM_WRITE, &info) : nullptr;
  bool ok = out != nullptr;
  const auto block_bytes = static_cast<sf_count_t>(zp::cli::BLOCK_FRAMES * info.channels * zp::cli::PCM24_BYTES);
  std::vector<unsigned char> block(ok ? static_cast<std::size_t>(block_bytes) : 0);
  for (sf_count_t n; ok && (n = sf_read_raw(in, block.data(), block_bytes)) > 0;) ok = sf_write_raw(out, block.data(), n) == n;
  if (out != nullptr) ok = sf_close(out) == 0 && ok;
  if (in != nullptr) sf_close(in);
  return ok ? seconds_since(start) : -1.0;
#else
  return timed_copy(input, output);
#endif
}

// The offline programs' engine alone on the 16 kHz input: one frame
// processor over its samples, as doubles, in blocks; seconds.
double timed_frames(const std::vector<double>& x, zp::OriginRule rule) {
  std::vector<double> block(ENGINE_BLOCK);
  const auto start = std::chrono::steady_clock::now();
  zp::FrameProcessor frames(zp::OFFLINE_WINDOW_DENOMINATOR, rule);
  for (std::size_t done = 0; done < x.size(); done += block.size()) {
    const std::size_t n = std::min(block.size(), x.size() - done);
    frames.process_block(x.data() + done, block.data(), n);
  }
  return seconds_since(start);
}

// The library with the tool's defaults on one channel of SECONDS, the piece
// over and over through zp_process_float in blocks; seconds.
double timed_library_channel(const std::vector<float>& piece) {
  std::vector<float> block(ENGINE_BLOCK);
  const auto start = std::chrono::steady_clock::now();
  zp_processor* p = zp_create_with(STEREO_RATE, ZP_RULE_LAG1, ZP_MODE_DENOISE, nullptr);
  if (p == nullptr) return -1.0;
  for (std::size_t round = 0; round < static_cast<std::size_t>(SECONDS / STEREO_PIECE_SECONDS); ++round) {
    for (std::size_t done = 0; done < piece.size(); done += block.size()) {
      const std::size_t n = std::min(block.size(), piece.size() - done);
      zp_process_float(p, piece.data() + done, block.data(), n);
    }
  }
  zp_destroy(p);
  return seconds_since(start);
}

// Runs argv with its standard output discarded; returns the wall time in
// seconds, or a negative value when it did not exit with status 0.
double timed_run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1.0;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1.0;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return elapsed.count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Tool {
  std::string name;
  std::vector<std::string> command;
  std::vector<double> seconds;
};

// Runs every tool once per round, in turn; false when one failed.
bool run_rounds(std::vector<Tool>& tools, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (Tool& tool : tools) {
      const double s = timed_run(tool.command);
      if (s < 0.0) {
        std::fprintf(stderr, "%s failed\n", tool.command[0].c_str());
        return false;
      }
      tool.seconds.push_back(s);
    }
  }
  return true;
}

void print_line(const std::string& name, double seconds, const char* peer_name, double peer, double floor) {
  std::printf("  %-22s %7.3f s  %7.0fx real time", name.c_str(), seconds, SECONDS / seconds);
  if (peer > 0.0) std::printf("  %5.2fx %s", peer / seconds, peer_name);
  if (floor > 0.0) std::printf("  %5.2fx the floor", seconds / floor);
  std::printf("\n");
}

bool on_path(const char* program) {
  return timed_run({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}) >= 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fputs("usage: side_by_side workdir wavproc-lag1 wavproc-pitch zerophase [speex_runner]\n", stderr);
    return 2;
  }
  // Program paths as given, made absolute before the change of folder.
  std::vector<std::string> programs;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "-") {  // the tool not built
      programs.emplace_back();
      continue;
    }
    char* resolved = realpath(argv[i], nullptr);
    if (resolved == nullptr) {
      std::perror(argv[i]);
      return 1;
    }
    programs.emplace_back(resolved);
    std::free(resolved);
  }
  if (chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string input = "speech.wav";
  if (!write_input(input)) {
    std::perror(input.c_str());
    return 1;
  }
  const bool speex = argc == 6;
  std::vector<Tool> tools = {{"wavproc-lag1", {programs[0], input}, {}},
                             {"wavproc-pitch", {programs[1], input}, {}}};
  const bool tool = !programs[2].empty();
  if (tool) tools.push_back({"zerophase -j1", {programs[2], "-q", "-f", "-j", "1", input, "-o", "zp16.wav"}, {}});
  if (speex) {
    tools.push_back({"SpeexDSP", {programs[3], input, "speex_output.wav"}, {}});
  } else {
    std::puts("SpeexDSP runner not built (Debian package libspeexdsp-dev missing): peer skipped");
  }
  if (!run_rounds(tools, ROUNDS)) return 1;
  // The floors: the copy and each rule's engine, medians of as many rounds.
  const std::vector<double> x = zp::test_signals::speech_like(RATE, SECONDS, 2026, 0.02);
  std::vector<double> copy, lag1, pitch;
  for (int round = 0; round < ROUNDS; ++round) {
    copy.push_back(timed_copy(input, "copy.wav"));
    lag1.push_back(timed_frames(x, zp::OriginRule::adjacent()));
    pitch.push_back(timed_frames(x, zp::offline_pitch_rule(RATE)));
  }
  const double hops = SECONDS * RATE / 256.0;
  std::printf("%g min of %d Hz noisy speech-like audio, %d interleaved runs each, medians:\n",
              SECONDS / 60.0, RATE, ROUNDS);
  const double peer = speex ? median(tools.back().seconds) : 0.0;
  const double lag1_floor = median(copy) + median(lag1);
  const double pitch_floor = median(copy) + median(pitch);
  print_line("wavproc-lag1", median(tools[0].seconds), "SpeexDSP's speed", peer, lag1_floor);
  print_line("wavproc-pitch", median(tools[1].seconds), "SpeexDSP's speed", peer, pitch_floor);
  if (tool) print_line("zerophase -j1", median(tools[2].seconds), "SpeexDSP's speed", peer, 0.0);
  if (speex) print_line("SpeexDSP", peer, "", 0.0, 0.0);
  std::printf("  floor: 64 KB block copy %.3f s + engine %.3f s lag1 (%.2f us a hop), %.3f s pitch (%.2f us)\n",
              median(copy), median(lag1), median(lag1) / hops * 1e6, median(pitch), median(pitch) / hops * 1e6);

  // The tool on 48 kHz stereo 24-bit.
  if (programs[2].empty()) {
    std::puts("zerophase tool not built (Debian package libsndfile1-dev missing): its run skipped");
    return 0;
  }
  const std::vector<std::vector<float>> piece = stereo_piece();
  const std::string stereo = "stereo24.wav";
  if (!write_stereo_input(stereo, piece)) {
    std::perror(stereo.c_str());
    return 1;
  }
  const bool sox = on_path("sox");
  std::vector<Tool> stereo_tools = {{"zerophase -j1", {programs[2], "-q", "-f", "-j", "1", stereo, "-o", "zp1.wav"}, {}},
                                    {"zerophase -j2", {programs[2], "-q", "-f", "-j", "2", stereo, "-o", "zp2.wav"}, {}}};
  if (sox) {
    // noisered's profile from the first half second, as its manual shows.
    if (timed_run({"sox", stereo, "-n", "trim", "0", "0.5", "noiseprof", "noise.prof"}) < 0.0) return 1;
    stereo_tools.push_back({"sox noisered", {"sox", stereo, "sox_output.wav", "noisered", "noise.prof", "0.21"}, {}});
  } else {
    std::puts("sox not found (Debian package sox): peer skipped");
  }
  if (!run_rounds(stereo_tools, STEREO_ROUNDS)) return 1;
  std::vector<double> stereo_copy, channel;
  for (int round = 0; round < STEREO_ROUNDS; ++round) {
    stereo_copy.push_back(timed_tool_copy(stereo, "copy.wav"));
    channel.push_back(timed_library_channel(piece[0]));
  }
  const double one_core_floor = median(stereo_copy) + 2.0 * median(channel);
  const double two_core_floor = median(stereo_copy) + median(channel);
  const double sox_seconds = sox ? median(stereo_tools.back().seconds) : 0.0;
  const double one_core = median(stereo_tools[0].seconds);
  const double two_cores = median(stereo_tools[1].seconds);
  std::printf("%g min of %d Hz stereo 24-bit speech-like audio, the tool's defaults, %d interleaved runs each, "
              "medians:\n", SECONDS / 60.0, STEREO_RATE, STEREO_ROUNDS);
  print_line("zerophase -j1", one_core, "sox's speed", sox_seconds, one_core_floor);
  print_line("zerophase -j2", two_cores, "sox's speed", sox_seconds, two_core_floor);
  if (sox) print_line("sox noisered", sox_seconds, "", 0.0, 0.0);
  std::printf("  two cores take %.2f of one core's wall time\n", two_cores / one_core);
#if defined(ZP_SIDE_BY_SIDE_SNDFILE)
  const char* copy_name = "libsndfile raw copy in the tool's blocks";
#else
  const char* copy_name = "64 KB block copy";
#endif
  std::printf("  floor: %s %.3f s + the library %.3f s a channel (%.2f us a hop; two channels in "
              "turn on one core, side by side on two)\n",
              copy_name, median(stereo_copy), median(channel), median(channel) / (SECONDS * STEREO_RATE / 256.0) * 1e6);
  return 0;
}

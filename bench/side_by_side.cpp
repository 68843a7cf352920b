// side_by_side workdir wavproc-lag1 wavproc-pitch zerophase [speex_runner]:
// the whole programs against their peers on the same inputs, each beside the
// floor measured here, in every round among the runs: the same bytes read
// and written (in 64 KB blocks; for the zerophase tool through libsndfile in
// the tool's blocks and sample types, raw for 24-bit PCM) plus the engine's
// own time on the samples in this process (for the tool, its processors fed
// the file's samples in its blocks and channel layout).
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
// Every run and floor is pinned to the cores it is said to use (one, or two
// for -j2 and the two-core floor), the same cores for all in a round (the
// idlest at its start), so that a process is not moved between CPUs in the
// middle of its run.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capi/zerophase.h"
#include "frame/frame_processor.h"
#include "tools/test_signals.h"
#include "offline/offline_run.h"
#include "offline/wav_header.h"

#if defined(ZP_SIDE_BY_SIDE_SNDFILE)
#include <sndfile.h>

#include "capi/pcm24_processing.h"
#include "cli/denoise.h"
#include "cli/options.h"
#include "cli/pcm24.h"
#endif

extern char** environ;

namespace {

constexpr int RATE = 16000;
constexpr double SECONDS = 600.0;
constexpr int ROUNDS = 5;
constexpr int STEREO_RATE = 48000;
constexpr int STEREO_ROUNDS = 5;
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

// Each CPU's idle time so far, in the system's ticks (/proc/stat), by number.
std::vector<long long> idle_ticks() {
  std::vector<long long> idle;
  std::ifstream stat("/proc/stat");
  for (std::string line; std::getline(stat, line);) {
    int cpu = -1;
    long long user = 0, nice = 0, system = 0, resting = 0, iowait = 0;
    if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld %lld", &cpu, &user, &nice, &system, &resting,
                    &iowait) != 6 || cpu < 0) {
      continue;
    }
    if (idle.size() <= static_cast<std::size_t>(cpu)) idle.resize(static_cast<std::size_t>(cpu) + 1, -1);
    idle[static_cast<std::size_t>(cpu)] = resting + iowait;
  }
  return idle;
}

// The CPUs a round's runs are pinned to: of those this process may use, the
// idlest over a fifth of a second, then the idlest other one that is not a
// hardware thread of the same core; fewer when it may use fewer.
std::vector<int> run_cpus() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
  const std::vector<long long> before = idle_ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<long long> after = idle_ticks();
  std::vector<std::pair<long long, int>> by_idle;  // {-idle ticks, cpu}: the idlest first
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    const auto i = static_cast<std::size_t>(cpu);
    if (!CPU_ISSET(cpu, &allowed)) continue;
    const long long idle = i < before.size() && i < after.size() && before[i] >= 0 ? after[i] - before[i] : 0;
    by_idle.emplace_back(-idle, cpu);
  }
  std::sort(by_idle.begin(), by_idle.end());
  // The package and core a CPU belongs to ({-1, cpu} where the system does not say).
  const auto core_of = [](int cpu) {
    const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::ifstream package(topology + "physical_package_id");
    std::ifstream core(topology + "core_id");
    int p = -1, c = -1;
    return package >> p && core >> c ? std::pair{p, c} : std::pair{-1, cpu};
  };
  std::vector<int> cpus;
  for (const auto& [idle, cpu] : by_idle) {
    if (cpus.size() < 2 && (cpus.empty() || core_of(cpu) != core_of(cpus[0]))) cpus.push_back(cpu);
  }
  return cpus;
}

// While it lives, the calling thread, and what it spawns or starts, runs on
// the first `count` of `cpus` (unpinned when there are fewer).
class Pinned {
 public:
  Pinned(const std::vector<int>& cpus, int count) {
    if (cpus.size() < static_cast<std::size_t>(count) || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < count; ++i) CPU_SET(cpus[static_cast<std::size_t>(i)], &set);
    pinned_ = sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~Pinned() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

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

#if defined(ZP_SIDE_BY_SIDE_SNDFILE)
using zp::cli::process;
using zp::cli::read_frames;
using zp::cli::write_frames;

// `input`'s frames copied to `output` through libsndfile, zp::cli::BLOCK_FRAMES
// at a time, as the tool reads and writes them: as raw bytes where the tool
// takes them raw (24-bit PCM), else as its samples (16-bit, or floats).
template <class Sample>
bool copy_frames(SNDFILE* in, const SF_INFO& info, SNDFILE* out) {
  std::vector<Sample> block(static_cast<std::size_t>(zp::cli::BLOCK_FRAMES * info.channels));
  for (sf_count_t n; (n = read_frames(in, block.data(), zp::cli::BLOCK_FRAMES)) > 0;) {
    if (write_frames(out, block.data(), n) != n) return false;
  }
  return true;
}
#endif

// The tool's I/O floor: `input` opened by libsndfile and its samples
// written to `output` in the same format, as the tool reads and writes them
// (copy_frames); the copy of 64 KB blocks without libsndfile.
double timed_tool_copy(const std::string& input, const std::string& output) {
#if defined(ZP_SIDE_BY_SIDE_SNDFILE)
  const auto start = std::chrono::steady_clock::now();
  SF_INFO info{};
  SNDFILE* in = sf_open(input.c_str(), SFM_READ, &info);
  SNDFILE* out = in != nullptr ? sf_open(output.c_str(), SFM_WRITE, &info) : nullptr;
  bool ok = out != nullptr;
  if (ok && zp::cli::is_raw_pcm24(in, info.format) && zp::cli::is_raw_pcm24(out, info.format)) {
    const auto block_bytes = static_cast<sf_count_t>(zp::cli::BLOCK_FRAMES * info.channels * zp::cli::PCM24_BYTES);
    std::vector<unsigned char> block(static_cast<std::size_t>(block_bytes));
    for (sf_count_t n; ok && (n = sf_read_raw(in, block.data(), block_bytes)) > 0;) ok = sf_write_raw(out, block.data(), n) == n;
  } else if (ok) {
    ok = zp::cli::uses_int16_path(info.format) ? copy_frames<short>(in, info, out) : copy_frames<float>(in, info, out);
  }
  if (out != nullptr) ok = sf_close(out) == 0 && ok;
  if (in != nullptr) sf_close(in);
  return ok ? seconds_since(start) : -1.0;
#else
  return timed_copy(input, output);
#endif
}

#if defined(ZP_SIDE_BY_SIDE_SNDFILE)
// The engine as the tool runs it on `path`: a processor per channel made
// with the tool's defaults, fed the file's own samples in the tool's blocks
// of BLOCK_FRAMES frames, then the frames of silence that flush them; the
// channels in `mine` (all when it is empty), in turn, on the calling
// thread, piece by piece as the tool runs them (zp::cli::PIECE_FRAMES, with
// more than one channel). `read()` fills the next block and says its frames
// (0 at the end), `silence()` fills it with zeros, `process(processor, c,
// first, n)` runs channel c over its frames first..first + n - 1. Only the
// processing is timed, not the reading and splitting between blocks.
// Seconds, negative on a failure.
template <class Read, class Silence, class Process>
double timed_blocks(const SF_INFO& info, const std::vector<int>& mine, Read read, Silence silence, Process process) {
  std::string reason;
  std::vector<zp::Processor> processors =
      zp::cli::make_processors(info.samplerate, info.channels, zp::cli::Options{}.processing, reason);
  if (processors.empty()) return -1.0;
  std::vector<std::size_t> run_on(mine.begin(), mine.end());
  if (run_on.empty()) {
    for (int c = 0; c < info.channels; ++c) run_on.push_back(static_cast<std::size_t>(c));
  }
  std::chrono::steady_clock::duration busy{};
  const std::size_t piece = run_on.size() > 1 ? zp::cli::PIECE_FRAMES : static_cast<std::size_t>(zp::cli::BLOCK_FRAMES);
  const auto run = [&](std::size_t n) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t first = 0; first < n; first += piece) {
      for (const std::size_t c : run_on) process(processors[c].get(), c, first, std::min(piece, n - first));
    }
    busy += std::chrono::steady_clock::now() - start;
  };
  for (std::size_t n; (n = read(run_on)) > 0;) run(n);
  silence();
  for (auto tail = static_cast<std::size_t>(zp_latency(processors.front().get())); tail > 0;) {
    const std::size_t n = std::min(tail, static_cast<std::size_t>(zp::cli::BLOCK_FRAMES));
    run(n);
    tail -= n;
  }
  return std::chrono::duration<double>(busy).count();
}

// Samples libsndfile converts: each channel out of a block of its own.
template <class Sample>
double timed_tool_engine(SNDFILE* in, const SF_INFO& info, const std::vector<int>& mine) {
  const auto frames = static_cast<std::size_t>(zp::cli::BLOCK_FRAMES);
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<Sample> interleaved(frames * channels);
  std::vector<std::vector<Sample>> block_in(channels, std::vector<Sample>(frames));
  std::vector<Sample> block_out(frames);
  return timed_blocks(
      info, mine,
      [&](const std::vector<std::size_t>& run_on) {
        const sf_count_t n = read_frames(in, interleaved.data(), zp::cli::BLOCK_FRAMES);
        for (const std::size_t c : run_on) {
          for (std::size_t i = 0; i < static_cast<std::size_t>(std::max<sf_count_t>(n, 0)); ++i) {
            block_in[c][i] = interleaved[i * channels + c];
          }
        }
        return static_cast<std::size_t>(std::max<sf_count_t>(n, 0));
      },
      [&] {
        for (std::vector<Sample>& block : block_in) std::fill(block.begin(), block.end(), Sample{});
      },
      [&](zp_processor* p, std::size_t c, std::size_t first, std::size_t n) {
        process(p, block_in[c].data() + first, block_out.data() + first, n);
      });
}

// A raw 24-bit file: the file's bytes in blocks, each channel's processor
// taking its samples from them where they stand and giving back 24-bit
// values.
double timed_tool_engine_pcm24(SNDFILE* in, const SF_INFO& info, const std::vector<int>& mine) {
  const auto frames = static_cast<std::size_t>(zp::cli::BLOCK_FRAMES);
  const auto frame_bytes = static_cast<std::size_t>(info.channels) * zp::cli::PCM24_BYTES;
  std::vector<unsigned char> bytes(frames * frame_bytes + zp::cli::PCM24_PADDING);
  std::vector<std::int32_t> block_out(frames);
  return timed_blocks(
      info, mine,
      [&](const std::vector<std::size_t>&) {
        const sf_count_t n = sf_read_raw(in, bytes.data(), static_cast<sf_count_t>(frames * frame_bytes));
        return static_cast<std::size_t>(std::max<sf_count_t>(n, 0)) / frame_bytes;
      },
      [&] { std::fill(bytes.begin(), bytes.end(), 0); },
      [&](zp_processor* p, std::size_t c, std::size_t first, std::size_t n) {
        zp::process_pcm24(p, bytes.data() + first * frame_bytes + c * zp::cli::PCM24_BYTES, frame_bytes,
                          block_out.data() + first, n);
      });
}

double timed_tool_engine(const std::string& path, const std::vector<int>& mine) {
  SF_INFO info{};
  SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
  if (in == nullptr) return -1.0;
  const double seconds = zp::cli::is_raw_pcm24(in, info.format) ? timed_tool_engine_pcm24(in, info, mine)
                         : zp::cli::uses_int16_path(info.format) ? timed_tool_engine<short>(in, info, mine)
                                                                 : timed_tool_engine<float>(in, info, mine);
  sf_close(in);
  return seconds;
}
#endif

// The engine's floor for the tool on `path`: every channel in turn on one
// core; negative without libsndfile.
double timed_tool_channels_in_turn(const std::string& path) {
#if defined(ZP_SIDE_BY_SIDE_SNDFILE)
  return timed_tool_engine(path, {});
#else
  (void)path;
  return -1.0;
#endif
}

// A stereo file's channels side by side on two threads: each one's seconds
// (negative without libsndfile).
struct SideBySide {
  double longer = -1.0;
  double both = -1.0;  // the two threads' seconds added
};
SideBySide timed_tool_channels_side_by_side(const std::string& path) {
#if defined(ZP_SIDE_BY_SIDE_SNDFILE)
  double other = -1.0;
  std::thread thread([&] { other = timed_tool_engine(path, {1}); });
  const double seconds = timed_tool_engine(path, {0});
  thread.join();
  if (std::min(seconds, other) < 0.0) return {};
  return {std::max(seconds, other), seconds + other};
#else
  (void)path;
  return {};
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
  int cores = 1;  // pinned to
};

// Runs every tool once per round, in turn, pinned to the round's CPUs
// (run_cpus), then `floors` with those CPUs (the round's floor measures,
// taken among the runs so that they see the same load), each after the
// files written before it are on disk; false when one failed.
bool run_rounds(std::vector<Tool>& tools, int rounds, const std::function<bool(const std::vector<int>&)>& floors) {
  for (int round = 0; round < rounds; ++round) {
    const std::vector<int> cpus = run_cpus();
    for (Tool& tool : tools) {
      const Pinned pinned(cpus, tool.cores);
      ::sync();  // the last run's output on disk, not still being written back during this one
      const double s = timed_run(tool.command);
      if (s < 0.0) {
        std::fprintf(stderr, "%s failed\n", tool.command[0].c_str());
        return false;
      }
      tool.seconds.push_back(s);
    }
    ::sync();
    if (!floors(cpus)) {
      std::fputs("a floor's measure failed\n", stderr);
      return false;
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
  // The floors: the copy and each rule's engine, and the tool's I/O and
  // engine as it runs them, medians of as many rounds.
  const std::vector<double> x = zp::test_signals::speech_like(RATE, SECONDS, 2026, 0.02);
  std::vector<double> copy, lag1, pitch, tool_copy, tool_engine;
  const bool measured = run_rounds(tools, ROUNDS, [&](const std::vector<int>& cpus) {
    const Pinned pinned(cpus, 1);
    copy.push_back(timed_copy(input, "copy.wav"));
    lag1.push_back(timed_frames(x, zp::OriginRule::adjacent()));
    pitch.push_back(timed_frames(x, zp::offline_pitch_rule(RATE)));
    if (tool) {
      tool_copy.push_back(timed_tool_copy(input, "copy.wav"));
      tool_engine.push_back(timed_tool_channels_in_turn(input));
    }
    return copy.back() >= 0.0 && (!tool || (tool_copy.back() >= 0.0 && tool_engine.back() >= 0.0));
  });
  if (!measured) return 1;
  const double hops = SECONDS * RATE / 256.0;
  std::printf("%g min of %d Hz noisy speech-like audio, %d interleaved runs each, medians:\n",
              SECONDS / 60.0, RATE, ROUNDS);
  if (run_cpus().size() == 2) {
    std::puts("  every round's runs and floors pinned to the round's idlest CPU (two cores: and the next idlest core's)");
  } else {
    std::puts("  runs and floors not pinned (fewer than two CPUs on separate cores to pin them to)");
  }
  const double peer = speex ? median(tools.back().seconds) : 0.0;
  const double lag1_floor = median(copy) + median(lag1);
  const double pitch_floor = median(copy) + median(pitch);
  print_line("wavproc-lag1", median(tools[0].seconds), "SpeexDSP's speed", peer, lag1_floor);
  print_line("wavproc-pitch", median(tools[1].seconds), "SpeexDSP's speed", peer, pitch_floor);
  const double tool_floor = tool ? median(tool_copy) + median(tool_engine) : 0.0;
  if (tool) print_line("zerophase -j1", median(tools[2].seconds), "SpeexDSP's speed", peer, tool_floor);
  if (speex) print_line("SpeexDSP", peer, "", 0.0, 0.0);
  std::printf("  floor: 64 KB block copy %.3f s + engine %.3f s lag1 (%.2f us a hop), %.3f s pitch (%.2f us)\n",
              median(copy), median(lag1), median(lag1) / hops * 1e6, median(pitch), median(pitch) / hops * 1e6);
  if (tool) {
    std::printf("  the tool's floor: libsndfile copying its 16-bit samples in the tool's blocks %.3f s + the library "
                "in those blocks %.3f s (%.2f us a hop)\n",
                median(tool_copy), median(tool_engine), median(tool_engine) / hops * 1e6);
  }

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
                                    {"zerophase -j2", {programs[2], "-q", "-f", "-j", "2", stereo, "-o", "zp2.wav"}, {}, 2}};
  if (sox) {
    // noisered's profile from the first half second, as its manual shows.
    if (timed_run({"sox", stereo, "-n", "trim", "0", "0.5", "noiseprof", "noise.prof"}) < 0.0) return 1;
    stereo_tools.push_back({"sox noisered", {"sox", stereo, "sox_output.wav", "noisered", "noise.prof", "0.21"}, {}});
  } else {
    std::puts("sox not found (Debian package sox): peer skipped");
  }
  std::vector<double> stereo_copy, one_core_engine, two_core_longer, two_core_both;
  const bool measured_stereo = run_rounds(stereo_tools, STEREO_ROUNDS, [&](const std::vector<int>& cpus) {
    {
      const Pinned pinned(cpus, 1);
      stereo_copy.push_back(timed_tool_copy(stereo, "copy.wav"));
      one_core_engine.push_back(timed_tool_channels_in_turn(stereo));
    }
    const Pinned pinned(cpus, 2);
    const SideBySide side_by_side = timed_tool_channels_side_by_side(stereo);
    two_core_longer.push_back(side_by_side.longer);
    two_core_both.push_back(side_by_side.both);
    return stereo_copy.back() >= 0.0 && one_core_engine.back() >= 0.0 && side_by_side.longer >= 0.0;
  });
  if (!measured_stereo) return 1;
  // One core does the copy and both channels. Two share out the same work,
  // the channels' and the copy's: no faster than half of it where the
  // channels take as long as side by side on two threads, or as in turn on
  // one; and no channel's processor faster than the longer one side by side.
  const double copy_seconds = median(stereo_copy);
  const double one_core_floor = copy_seconds + median(one_core_engine);
  const double two_core_floor = std::max({median(two_core_longer), (median(two_core_both) + copy_seconds) / 2.0,
                                          (median(one_core_engine) + copy_seconds) / 2.0});
  const double sox_seconds = sox ? median(stereo_tools.back().seconds) : 0.0;
  const double one_core = median(stereo_tools[0].seconds);
  const double two_cores = median(stereo_tools[1].seconds);
  std::printf("%g min of %d Hz stereo 24-bit speech-like audio, the tool's defaults, %d interleaved runs each, "
              "medians:\n", SECONDS / 60.0, STEREO_RATE, STEREO_ROUNDS);
  print_line("zerophase -j1", one_core, "sox's speed", sox_seconds, one_core_floor);
  print_line("zerophase -j2", two_cores, "sox's speed", sox_seconds, two_core_floor);
  if (sox) print_line("sox noisered", sox_seconds, "", 0.0, 0.0);
  std::printf("  two cores take %.2f of one core's wall time\n", two_cores / one_core);
  const double channel_hops = 2.0 * SECONDS * STEREO_RATE / 256.0;
  std::printf("  floor, one core: libsndfile copying the raw bytes in the tool's blocks %.3f s + the library on both "
              "channels in turn in those blocks, the file's own samples %.3f s (%.2f us a channel's hop of 256)\n",
              copy_seconds, median(one_core_engine), median(one_core_engine) / channel_hops * 1e6);
  std::printf("  floor, two cores: the largest of the longer channel side by side on two threads %.3f s, half of the "
              "two side by side and the copy %.3f s, and half of one core's floor %.3f s\n",
              median(two_core_longer), (median(two_core_both) + copy_seconds) / 2.0, one_core_floor / 2.0);
  return 0;
}

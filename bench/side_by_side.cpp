// side_by_side workdir wavproc-lag1 wavproc-pitch [speex_runner]: the whole
// programs against SpeexDSP's suppressor on the same input. Writes 10 minutes
// of noisy 16 kHz speech-like audio to speech.wav in workdir (and runs there,
// so the programs' output name, cut at the first '-' or '.', stays short and
// inside it), runs the three
// tools on it in turn, five rounds, and prints each one's median wall time as
// a real-time factor (audio seconds per second of run) and the programs'
// ratio to SpeexDSP. Without a runner (SpeexDSP missing) the peer is skipped.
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

#include "frame/tests/test_signals.h"
#include "offline/wav_header.h"

extern char** environ;

namespace {

constexpr int RATE = 16000;
constexpr double SECONDS = 600.0;
constexpr int ROUNDS = 5;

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
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs("usage: side_by_side workdir wavproc-lag1 wavproc-pitch [speex_runner]\n", stderr);
    return 2;
  }
  // Program paths as given, made absolute before the change of folder.
  std::vector<std::string> programs;
  for (int i = 2; i < argc; ++i) {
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
  struct Tool {
    std::string name;
    std::vector<std::string> command;
    std::vector<double> seconds;
  };
  std::vector<Tool> tools = {{"wavproc-lag1", {programs[0], input}, {}},
                             {"wavproc-pitch", {programs[1], input}, {}}};
  if (argc == 5) {
    tools.push_back({"SpeexDSP", {programs[2], input, "speex_output.wav"}, {}});
  } else {
    std::puts("SpeexDSP runner not built (Debian package libspeexdsp-dev missing): peer skipped");
  }
  for (int round = 0; round < ROUNDS; ++round) {
    for (Tool& tool : tools) {
      const double s = timed_run(tool.command);
      if (s < 0.0) {
        std::fprintf(stderr, "%s failed\n", tool.command[0].c_str());
        return 1;
      }
      tool.seconds.push_back(s);
    }
  }
  std::printf("%g min of %d Hz noisy speech-like audio, %d interleaved runs each, medians:\n",
              SECONDS / 60.0, RATE, ROUNDS);
  const double peer = argc == 5 ? SECONDS / median(tools.back().seconds) : 0.0;
  for (const Tool& tool : tools) {
    const double t = median(tool.seconds);
    std::printf("  %-14s %7.3f s  %7.0fx real time", tool.name.c_str(), t, SECONDS / t);
    if (peer > 0.0 && tool.name != "SpeexDSP") std::printf("  %5.2fx SpeexDSP", SECONDS / t / peer);
    std::printf("\n");
  }
  return 0;
}

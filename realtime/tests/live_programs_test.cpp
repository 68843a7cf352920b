// liveproc-lag1 and liveproc-pitch end to end, through the private
// PulseAudio of pulse_rig.sh: a player feeds a speech-like signal into the
// sink `live_feed`, whose monitor is the programs' default source; the
// programs play into `live_out`, whose monitor a recorder captures; a second
// recorder captures the feed beside it, for the delay. Both recorders stay
// attached for the whole suite. Each program runs under a pseudo-terminal,
// is driven with its keys and ends with Enter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace zp {
namespace {

using Clock = std::chrono::steady_clock;
using Samples = std::vector<std::int16_t>;

constexpr int RATE = 16000;
constexpr int PULSE_PERIOD = 8000;  // the programs add their pulse every 8000th sample
constexpr int SIGNAL_SECONDS = 60;  // longer than every run of the suite together
constexpr int STREAM_MS = 3500;     // each run streams this long after its start lines
constexpr int DEADLINE_MS = 20000;  // for start lines and exits, even in a loaded sanitizer build
constexpr int WINDOW = 32;          // samples matched exactly to place a recording in the signal
constexpr double MIN_PULSE_REDUCTION_DB = 12.0;
// User + system time over wall time, whole run, printed for every run. The
// check is that the programs wait between passes: a loop that never waited
// would take a whole core. The figure itself (a few per cent of a core for
// an optimised build) moves with the machine: an idle virtual machine, slow
// to wake, reads more than a busy one, so it is a measurement, and the limit
// sits well above it and far below a core. Unoptimised, with the sanitizers
// or under wine (its start-up, about 0.3 s of CPU time, and its own audio
// threads between winmm and PulseAudio, about 8% of a core, are counted
// with the programs) the figure is larger, and so is the limit.
#if defined(ZP_WINE_PROGRAMS)
constexpr double CPU_LIMIT = 0.30;
#else
constexpr double CPU_LIMIT = 0.20;
#endif
const std::string START_LINES =
    "[space]--> Through <=> Processing\r\n[Enter]--> End\r\nThrough\r\n";

// --- The signal --------------------------------------------------------------

// Speech-like and known sample for sample: a harmonic series with a 1/k
// slope on a pitch gliding between 110 and 250 Hz (inside the pitch rule's
// lags 53..159), under a syllable envelope of about 4 Hz, over a low noise
// floor. It stays within +-3000, so a pulse added to it never wraps, and it
// is never zero, so the first sample a program plays is where its output
// starts in a recording.
Samples speech_like_signal() {
  constexpr double TWO_PI = 6.283185307179586;
  Samples signal(static_cast<std::size_t>(SIGNAL_SECONDS * RATE));
  std::uint64_t noise = 0x9E3779B97F4A7C15ULL;
  double phase = 0.0;
  for (std::size_t n = 0; n < signal.size(); ++n) {
    const double t = static_cast<double>(n) / RATE;
    const double pitch =
        180.0 + 50.0 * std::sin(TWO_PI * t / 2.9) + 20.0 * std::sin(TWO_PI * t / 0.77);
    phase = std::fmod(phase + TWO_PI * pitch / RATE, TWO_PI);
    double voice = 0.0;
    for (int k = 1; k * pitch < 3800.0; ++k) voice += std::sin(k * phase) / k;
    const double syllables =
        0.55 + 0.45 * std::sin(TWO_PI * 4.1 * t + 2.0 * std::sin(TWO_PI * 0.3 * t));
    noise ^= noise << 13;
    noise ^= noise >> 7;
    noise ^= noise << 17;
    const double hiss = static_cast<double>(noise >> 40) / 16777216.0 * 200.0 - 100.0;
    const double value = std::clamp(1400.0 * syllables * voice + hiss, -3000.0, 3000.0);
    const auto sample = static_cast<std::int16_t>(std::lround(value));
    signal[n] = sample == 0 ? std::int16_t{1} : sample;
  }
  return signal;
}

// A -12 dBFS 290 Hz sine: it repeats every 1600 samples, and a block of 160
// starts 0.9 periods further on each time, so switches fall on every phase.
// Its phase offset keeps it away from zero.
Samples sine_signal() {
  Samples signal(static_cast<std::size_t>(SIGNAL_SECONDS * RATE));
  for (std::size_t n = 0; n < signal.size(); ++n) {
    const double phase = 6.283185307179586 * 290.0 * static_cast<double>(n % 1600) / RATE + 0.3;
    signal[n] = static_cast<std::int16_t>(std::lround(8231.0 * std::sin(phase)));
  }
  return signal;
}

// What a program plays for an input sample at a pulse position in Through:
// the low 16 bits of trunc((s / 32768 + 0.9) * 32768).
std::int16_t with_pulse(std::int16_t s) {
  const double y = static_cast<double>(s) / 32768.0 + 0.9;
  const auto wide = static_cast<std::int64_t>(y * 32768.0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(wide));
}

// The signal index of recording[at], found by matching WINDOW samples from
// there exactly (or, should a pulse fall into them, from a little later);
// -1 if the recording is not the signal there.
std::ptrdiff_t find_in_signal(const Samples& signal, const Samples& recording, std::size_t at) {
  for (std::size_t shift = 0; shift < 4 * WINDOW; shift += WINDOW) {
    if (at + shift + WINDOW > recording.size()) return -1;
    const auto window = recording.begin() + static_cast<std::ptrdiff_t>(at + shift);
    const auto found = std::search(signal.begin(), signal.end(), window, window + WINDOW);
    if (found != signal.end()) return (found - signal.begin()) - static_cast<std::ptrdiff_t>(shift);
  }
  return -1;
}

// The span [first nonzero, last nonzero] of a recording: the program's
// output, which starts after silence and is followed by silence.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;  // one after the last nonzero sample
  std::size_t size() const { return end - begin; }
};
Span output_span(const Samples& recording) {
  Span span;
  const auto nonzero = [](std::int16_t s) { return s != 0; };
  const auto first = std::find_if(recording.begin(), recording.end(), nonzero);
  if (first == recording.end()) return span;
  span.begin = static_cast<std::size_t>(first - recording.begin());
  span.end = recording.size() -
             static_cast<std::size_t>(std::find_if(recording.rbegin(), recording.rend(), nonzero) -
                                      recording.rbegin());
  return span;
}

// The pulse's level in a recording: for every phase of the pulse period, the
// median magnitude over the periods of the span, and the largest of those.
// The pulse stands out at its phase whatever the delay; the signal, which
// does not repeat with the period, gives a median near its mean magnitude.
double pulse_level(const Samples& recording, Span span) {
  double level = 0.0;
  std::vector<int> magnitudes;
  for (std::size_t phase = 0; phase < PULSE_PERIOD; ++phase) {
    magnitudes.clear();
    for (std::size_t i = span.begin + phase; i < span.end; i += PULSE_PERIOD) {
      magnitudes.push_back(std::abs(static_cast<int>(recording[i])));
    }
    if (magnitudes.size() < 3) continue;
    const auto middle = magnitudes.begin() + static_cast<std::ptrdiff_t>(magnitudes.size() / 2);
    std::nth_element(magnitudes.begin(), middle, magnitudes.end());
    level = std::max(level, static_cast<double>(*middle));
  }
  return level;
}

// --- The sound server's side ---------------------------------------------------

pid_t spawn(const std::vector<std::string>& args, int stdin_fd, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// A recorder of one monitor, writing raw samples into a file that the test
// reads as it grows.
struct Recorder {
  std::string path;
  pid_t pid = -1;

  void start(const std::string& monitor, const std::string& file) {
    path = file;
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const char* latency = std::getenv("ZP_RIG_LATENCY_MS");
    pid = spawn({"parec", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
                 std::string("--latency-msec=") + (latency != nullptr ? latency : "10"),
                 "--device=" + monitor},
                in, out);
    close(in);
    close(out);
  }
  // Whole samples recorded so far.
  std::size_t length() const {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fclose(f);
    return static_cast<std::size_t>(bytes) / 2;
  }
  Samples read(std::size_t from, std::size_t to) const {
    Samples samples(to - from);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    std::fseek(f, static_cast<long>(from * 2), SEEK_SET);
    samples.resize(std::fread(samples.data(), 2, samples.size(), f));
    std::fclose(f);
    return samples;
  }
};

// --- One run of a program ------------------------------------------------------

struct LiveRun {
  int status = -1;              // exit status, or -1 when it did not end in time
  double cpu = 0.0;             // user + system time over wall time, of the whole run
  std::string transcript;       // what the terminal showed
  Samples output;               // live_out's monitor during the run
  Samples feed;                 // live_feed's monitor during the run, recorded beside it
  std::size_t output_from = 0;  // where `output` starts in its recorder's whole recording
  std::size_t feed_from = 0;    // and `feed` in its
  int switches = 0;             // spaces typed after the first key
};

// Reads the terminal until it shows `text`; false at the deadline or its end.
bool await_text(int master, std::string& transcript, const std::string& text) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(DEADLINE_MS);
  while (transcript.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd master_fd{master, POLLIN, 0};
    if (left.count() <= 0 || poll(&master_fd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[256];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    transcript.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// The ways a run is driven after its start lines.
struct Script {
  const char* first_key = nullptr;  // typed at once, or null
  int stall_at_ms = -1;             // this long after the start lines the whole process is stopped
                                    // (SIGSTOP), for stall_ms, then continued; -1: never
  int stall_ms = 0;                 // the run streams this much longer than STREAM_MS
  int server_exit_at_ms = -1;       // this long after the start lines the sound server is
                                    // told to exit (pactl exit), and no Enter is typed; -1: never
  const char* pulse_server = nullptr;  // PULSE_SERVER for the program, or null: the rig's
  int switch_every_ms = -1;  // a space typed this often while it streams; -1: never
  const char* latency = nullptr;  // the value of --latency, or null: none given
};

class LiveProgramsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { start_suite(speech_like_signal()); }

  // The recorders and the player of `signal`, for one suite.
  static void start_suite(Samples signal) {
    if (std::getenv("ZP_PULSE_RIG") == nullptr) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/zp-live-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return;
    work_ = folder;
    signal_ = std::move(signal);
    const std::string feed_file = work_ + "/feed.raw";
    FILE* f = std::fopen(feed_file.c_str(), "wb");
    std::fwrite(signal_.data(), 2, signal_.size(), f);
    std::fclose(f);
    // Recorders first, side by side, so that they start together; then the player.
    out_recorder_.start("live_out.monitor", work_ + "/out.raw");
    feed_recorder_.start("live_feed.monitor", work_ + "/fed.raw");
    const int in = open(feed_file.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    player_ = spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=16000",
                     "--channels=1", "--device=live_feed"},
                    in, out);
    close(in);
    close(out);
    // Warm-up: both recorders receive samples, the feed's with the signal in it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(DEADLINE_MS);
    while (Clock::now() < deadline &&
           output_span(feed_recorder_.read(0, feed_recorder_.length())).size() < RATE / 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    feed_lead_ = recorders_lead();
  }

  // How many samples earlier the feed's recorder started than the output's.
  // A recorder that started at time T0 holds RATE * (t - T0) samples at time
  // t, less the few still on their way; so the largest value of its length
  // less RATE * t, over many looks, is -RATE * T0 to within a millisecond.
  static double recorders_lead() {
    double out_most = -1e300;
    double feed_most = -1e300;
    const auto origin = Clock::now();
    for (int look = 0; look < 200; ++look) {
      const double t = std::chrono::duration<double>(Clock::now() - origin).count() * RATE;
      out_most = std::max(out_most, static_cast<double>(out_recorder_.length()) - t);
      feed_most = std::max(feed_most, static_cast<double>(feed_recorder_.length()) - t);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return feed_most - out_most;
  }

  static void TearDownTestSuite() {
    stop(player_);
    stop(out_recorder_.pid);
    stop(feed_recorder_.pid);
    if (!work_.empty()) {
      for (const char* name : {"/feed.raw", "/out.raw", "/fed.raw"}) {
        std::remove((work_ + name).c_str());
      }
      rmdir(work_.c_str());
    }
  }

  void SetUp() override {
    if (std::getenv("ZP_PULSE_RIG") == nullptr) {
      GTEST_SKIP() << "needs the private PulseAudio that tests/pulse_rig.sh starts";
    }
    ASSERT_FALSE(signal_.empty());
    ASSERT_GT(player_, 0);
    ASSERT_GT(out_recorder_.length(), 0u) << "the recorder of live_out gets no samples";
  }

  // Runs `program` under a pseudo-terminal: waits for the start lines,
  // follows the script, streams STREAM_MS, then types Enter.
  static LiveRun run_program(const std::string& program, Script script) {
    LiveRun result;
    result.output_from = out_recorder_.length();
    result.feed_from = feed_recorder_.length();
    const auto started = Clock::now();
    int master = -1;
    const std::string path = std::string(PROGRAMS_DIR) + "/" + program;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (script.pulse_server != nullptr) setenv("PULSE_SERVER", script.pulse_server, 1);
      if (script.latency != nullptr) {
        execl(path.c_str(), path.c_str(), "--latency", script.latency, static_cast<char*>(nullptr));
      }
      execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) return result;
    // The start lines, awaited once. Under a PULSE_SERVER of its own the
    // program is expected to end at its device error without them.
    const bool shown = (script.pulse_server == nullptr || script.server_exit_at_ms >= 0) &&
                       await_text(master, result.transcript, START_LINES);
    if (shown && script.server_exit_at_ms >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(script.server_exit_at_ms));
      const int none = open("/dev/null", O_RDWR | O_CLOEXEC);
      const pid_t pactl = spawn({"pactl", "exit"}, none, none);
      close(none);
      if (pactl > 0) waitpid(pactl, nullptr, 0);
    } else if (shown && script.pulse_server == nullptr) {
      if (script.first_key != nullptr) {
        [[maybe_unused]] const ssize_t typed = write(master, script.first_key, 1);
      }
      const auto stream_end =
          Clock::now() + std::chrono::milliseconds(STREAM_MS + std::max(0, script.stall_ms));
      while (script.switch_every_ms > 0 &&
             Clock::now() + std::chrono::milliseconds(script.switch_every_ms) < stream_end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script.switch_every_ms));
        [[maybe_unused]] const ssize_t typed = write(master, " ", 1);
        ++result.switches;
      }
      if (script.stall_at_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script.stall_at_ms));
        kill(pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(script.stall_ms));
        kill(pid, SIGCONT);
      }
      std::this_thread::sleep_until(stream_end);
      [[maybe_unused]] const ssize_t typed = write(master, "\r", 1);
    }
    int status = 0;
    rusage usage{};
    const auto deadline = Clock::now() + std::chrono::milliseconds(DEADLINE_MS);
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (Clock::now() > deadline) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    if (status != -1) {
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const auto seconds = [](timeval t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    result.cpu = (seconds(usage.ru_utime) + seconds(usage.ru_stime)) / wall;
    pollfd master_fd{master, POLLIN, 0};
    char buffer[256];
    ssize_t got = 0;
    while (poll(&master_fd, 1, 0) > 0 && (got = ::read(master, buffer, sizeof buffer)) > 0) {
      result.transcript.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);
    // What was played last reaches the recorders within a few blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    result.output = out_recorder_.read(result.output_from, out_recorder_.length());
    result.feed = feed_recorder_.read(result.feed_from, feed_recorder_.length());
    return result;
  }

  // Takes the lines that say what was dropped after a hold-up out of a
  // transcript and gives them back, in order, without their line ends.
  static std::vector<std::string> take_catch_up_lines(std::string& transcript) {
    const std::string tail = " ms behind after a stall; dropped to catch up\r\n";
    std::vector<std::string> lines;
    for (std::size_t end; (end = transcript.find(tail)) != std::string::npos;) {
      const std::size_t start = transcript.rfind('\n', end) + 1;
      const std::size_t stop = transcript.find('\n', end) + 1;
      lines.push_back(transcript.substr(start, stop - start - 2));
      transcript.erase(start, stop - start);
    }
    return lines;
  }

  // The transcript less those lines: a loaded machine may stop a program for
  // real now and then, which it must then report; such lines are shown, not
  // counted as faults.
  static std::string without_catch_up_lines(std::string transcript) {
    for (const std::string& line : take_catch_up_lines(transcript)) {
      std::printf("  (held up: %s)\n", line.c_str());
    }
    return transcript;
  }

  static void expect_clean_end(const LiveRun& run, const std::string& keys_printed,
                               bool check_cpu = true) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(without_catch_up_lines(run.transcript), START_LINES + keys_printed);
    if (!check_cpu) return;
    std::printf("  CPU use %.2f%% of one core (limit %.0f%%)\n", 100.0 * run.cpu,
                100.0 * CPU_LIMIT);
    EXPECT_LT(run.cpu, CPU_LIMIT);
  }

  static inline std::string work_;
  static inline Samples signal_;
  static inline Recorder out_recorder_;
  static inline Recorder feed_recorder_;
  static inline pid_t player_ = -1;
  static inline double feed_lead_ = 0.0;  // see recorders_lead()
};

// The output from `from` to the end of its span, compared with the signal
// from `signal_at`: the samples that differ in some other way than by the
// pulse, and where the pulse is.
struct Comparison {
  int wrong = 0;
  std::vector<std::size_t> pulses;  // output indices
};
Comparison compare_with_signal(const Samples& signal, const Samples& output, Span span,
                               std::size_t from, std::ptrdiff_t signal_at) {
  Comparison result;
  for (std::size_t i = from; i < span.end; ++i) {
    const std::int16_t s = signal[static_cast<std::size_t>(signal_at) + (i - from)];
    if (output[i] == s) continue;
    if (output[i] == with_pulse(s)) {
      result.pulses.push_back(i);
    } else {
      ++result.wrong;
    }
  }
  return result;
}

bool evenly_spaced(const std::vector<std::size_t>& pulses) {
  for (std::size_t k = 1; k < pulses.size(); ++k) {
    if (pulses[k] - pulses[k - 1] != PULSE_PERIOD) return false;
  }
  return true;
}

// The delay from the feed's sink to the output's, in ms, of the output sample
// output[at]: its place in its recording less the place of the same input
// sample in the feed's recording, the two counted from the same start (see
// recorders_lead). NaN when either is not the signal there.
double delay_ms(const Samples& signal, const LiveRun& run, std::size_t at, double feed_lead) {
  const std::ptrdiff_t signal_at = find_in_signal(signal, run.output, at);
  const Span fed = output_span(run.feed);
  const std::ptrdiff_t fed_at = find_in_signal(signal, run.feed, fed.begin);
  if (signal_at < 0 || fed_at < 0) return std::nan("");
  const double out_index = static_cast<double>(run.output_from + at) + feed_lead;
  const double feed_index =
      static_cast<double>(run.feed_from + fed.begin) + static_cast<double>(signal_at - fed_at);
  return (out_index - feed_index) * 1000.0 / RATE;
}

class LiveProgramTest : public LiveProgramsTest, public testing::WithParamInterface<const char*> {};

// Through: the output is the input sample for sample, with the pulse on
// every 8000th; then, with space pressed at once, the pulses are at least
// 12 dB lower. Both runs end with Enter, status 0 and little CPU.
TEST_P(LiveProgramTest, ThroughIsExactAndProcessingLowersThePulse) {
  const std::string program = GetParam();
  const Samples& signal = signal_;

  std::printf("%s, Through:\n", program.c_str());
  const LiveRun through = run_program(program, {});
  expect_clean_end(through, "");
  const Span span = output_span(through.output);
  ASSERT_GT(span.size(), 2u * RATE) << "too little came out";
  const std::ptrdiff_t at = find_in_signal(signal, through.output, span.begin);
  ASSERT_GE(at, 0) << "the output does not start with the input";
  const Comparison exact = compare_with_signal(signal, through.output, span, span.begin, at);
  EXPECT_EQ(exact.wrong, 0);
  ASSERT_GE(exact.pulses.size(), 4u);
  EXPECT_EQ(exact.pulses.front(), span.begin + PULSE_PERIOD - 1);  // the 8000th sample taken in
  EXPECT_TRUE(evenly_spaced(exact.pulses));
  const double delay = delay_ms(signal, through, span.begin, feed_lead_);
  ASSERT_FALSE(std::isnan(delay)) << "the feed's recording is not the signal";
  std::printf("  %zu samples exact beside %zu pulses; live delay %.1f ms\n", span.size(),
              exact.pulses.size(), delay);

  std::printf("%s, Processing from the start:\n", program.c_str());
  const LiveRun processing = run_program(program, {.first_key = " "});
  expect_clean_end(processing, "Processing\r\n");
  const Span processed = output_span(processing.output);
  ASSERT_GT(processed.size(), 2u * RATE) << "too little came out";
  const double processed_level = std::max(1.0, pulse_level(processing.output, processed));
  const double reduction = 20.0 * std::log10(pulse_level(through.output, span) / processed_level);
  std::printf("  pulse %.1f dB lower than in Through\n", reduction);
  EXPECT_GE(reduction, MIN_PULSE_REDUCTION_DB);
}

INSTANTIATE_TEST_SUITE_P(Programs, LiveProgramTest,
                         testing::Values("liveproc-lag1", "liveproc-pitch"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// The whole process stopped (SIGSTOP) for a while, then continued: the
// output streams on, again exact beside the pulses, with the delay it had
// before the stall to within one block (10 ms): what piled up meanwhile was
// dropped, as one line on standard error says. Enter still ends the run.
// The same with --latency 20: the delay watch holds the shorter delay too.
TEST_F(LiveProgramsTest, AfterAStallTheDelayReturnsToWhatItWas) {
  struct Case {
    int stall_ms;
    const char* latency;  // --latency, or null
  };
  // The server places a restarted stream a few milliseconds off at random,
  // and a loaded machine may hold the program up again after the stall; a
  // run whose resumed output or delay such timing spoils is run again, up to
  // three times, before it counts as a fault.
  constexpr int ATTEMPTS = 3;
  for (const Case c : {Case{300, nullptr}, Case{1500, nullptr}, Case{300, "20"}}) {
    for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
      const Samples& signal = signal_;
      std::printf("liveproc-lag1%s%s, stopped for %d ms after 1 s (attempt %d):\n",
                  c.latency != nullptr ? " --latency " : "", c.latency != nullptr ? c.latency : "", c.stall_ms,
                  attempt);
      LiveRun stalled =
          run_program("liveproc-lag1", {.stall_at_ms = 1000, .stall_ms = c.stall_ms, .latency = c.latency});
      SCOPED_TRACE(c.stall_ms);
      if (c.latency != nullptr) {  // the delay line it prints goes before the rest is compared
        const std::size_t at = stalled.transcript.find("delay from input to output: ");
        ASSERT_NE(at, std::string::npos) << stalled.transcript;
        stalled.transcript.erase(at, stalled.transcript.find('\n', at) + 1 - at);
      }
      ASSERT_EQ(std::string(std::getenv("ZP_RIG_LATENCY_MS")), "2") << "see realtime/CMakeLists.txt";
      // The lines that say what was dropped: the first is the stall's. A
      // loaded machine may hold the program up again later for real; such
      // lines are shown (expect_clean_end), not counted as faults.
      expect_clean_end(stalled, "", false);  // its rig's recorders cost the programs CPU time
      std::string transcript = stalled.transcript;
      const std::vector<std::string> dropped = take_catch_up_lines(transcript);
      ASSERT_FALSE(dropped.empty()) << stalled.transcript;
      const std::string message = dropped.front();
      ASSERT_EQ(message.rfind("input ", 0), 0u) << message;
      const int dropped_ms = std::atoi(message.c_str() + 6);
      // The stall less the 80 ms queued for playback, which went on meanwhile.
      EXPECT_GT(dropped_ms, c.stall_ms - 200);
      EXPECT_LT(dropped_ms, c.stall_ms + 100);

      const Span span = output_span(stalled.output);
      ASSERT_GT(span.size(), 3u * RATE);
      // The last second of output, placed in the signal afresh: it is the
      // input again, with the pulse every 8000 samples.
      const std::size_t from = span.end - RATE;
      const std::ptrdiff_t after = find_in_signal(signal, stalled.output, from);
      const Comparison resumed =
          after >= 0 ? compare_with_signal(signal, stalled.output, span, from, after) : Comparison{};
      const double delay_before = delay_ms(signal, stalled, span.begin + RATE / 2, feed_lead_);
      const double delay_after = after >= 0 ? delay_ms(signal, stalled, from, feed_lead_) : 0.0;
      std::printf("  %s; delay %.1f ms before the stall, %.1f ms after\n", message.c_str(),
                  delay_before, delay_after);
      const double change = std::abs(delay_after - delay_before);
      // A later hold-up spoils what this run can show: it is run again.
      const bool timing_spoiled = dropped.size() > 1 || after < 0 || resumed.wrong != 0 ||
                                  change > 10.0;
      if (timing_spoiled && attempt < ATTEMPTS) continue;

      ASSERT_GE(after, 0) << "the output after the stall is not the input";
      EXPECT_EQ(resumed.wrong, 0);
      EXPECT_GE(resumed.pulses.size(), 1u);
      EXPECT_TRUE(evenly_spaced(resumed.pulses));
      EXPECT_LE(change, 10.0);
      break;
    }
  }
}

// --latency: the delay the program prints, and the delay measured from the
// feed to the output in Through, at each setting; at 20 ms the delay is at
// most half the default's; at every one the output is the input exactly and
// the delay stays where it settled. (At 10 ms, one block, this rig's server
// now and then misses a block at the start.)
TEST_F(LiveProgramsTest, ALowLatencyHalvesTheDelay) {
  const Samples& signal = signal_;
  constexpr int ATTEMPTS = 3;  // a loaded machine's hold-up makes a catch-up: run again
  double default_delay = 0.0;
  for (const char* latency : {"80", "40", "20"}) {
    for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
      SCOPED_TRACE(latency);
      std::printf("liveproc-lag1 --latency %s, Through (attempt %d):\n", latency, attempt);
      const LiveRun run = run_program("liveproc-lag1", {.latency = latency});
      std::string transcript = run.transcript;
      if (!take_catch_up_lines(transcript).empty() && attempt < ATTEMPTS) {
        std::printf("  held up; again\n");
        continue;
      }
      const std::string prefix = "delay from input to output: ";
      const std::size_t at = transcript.find(prefix);
      ASSERT_NE(at, std::string::npos) << run.transcript;
      const int printed = std::atoi(transcript.c_str() + at + prefix.size());
      transcript.erase(at, transcript.find('\n', at) + 1 - at);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(transcript, START_LINES);
      const Span span = output_span(run.output);
      ASSERT_GT(span.size(), 2u * RATE) << "too little came out";
      const std::ptrdiff_t found = find_in_signal(signal, run.output, span.begin);
      ASSERT_GE(found, 0) << "the output does not start with the input";
      const Comparison exact = compare_with_signal(signal, run.output, span, span.begin, found);
      const double delay = delay_ms(signal, run, span.begin + RATE / 2, feed_lead_);
      const double late_delay = delay_ms(signal, run, span.end - RATE / 2, feed_lead_);
      std::printf("  printed %d ms; measured %.1f ms after 0.5 s, %.1f ms at the end; %d samples wrong; CPU %.2f%%\n",
                  printed, delay, late_delay, exact.wrong, 100.0 * run.cpu);
      EXPECT_EQ(exact.wrong, 0);
      EXPECT_LE(std::abs(late_delay - delay), 10.0);
      if (std::string(latency) == "80") default_delay = delay;
      if (std::string(latency) == "20") {
        EXPECT_LE(delay, default_delay / 2.0);
      }
      break;
    }
  }
}

// The suite on a sine, for the switch.
class LiveSwitchTest : public LiveProgramsTest {
 protected:
  static void SetUpTestSuite() { start_suite(sine_signal()); }
};

// Space typed every 170 ms on a sine: at every switch, either way, the
// output's largest step stays within twice the sine's own (a splice of the
// two streams jumps by up to twice the amplitude). The pulse and what the
// processing makes of it are left out of the look; Through, where the
// output is the sine exactly, shows where the switches fell.
TEST_F(LiveSwitchTest, SwitchingMakesNoClick) {
  const Samples& signal = signal_;
  double own = 0.0;
  for (std::size_t n = 1; n < 1600; ++n) own = std::max(own, std::abs(signal[n] - signal[n - 1]) * 1.0);
  constexpr int ATTEMPTS = 3;  // a loaded machine's hold-up drops a block: a splice, run again
  for (const char* program : {"liveproc-lag1", "liveproc-pitch"}) {
    for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
      SCOPED_TRACE(program);
      std::printf("%s, space every 170 ms (attempt %d):\n", program, attempt);
      const LiveRun run = run_program(program, {.switch_every_ms = 170});
      std::string transcript = run.transcript;
      const bool held_up = !take_catch_up_lines(transcript).empty();
      if (held_up && attempt < ATTEMPTS) continue;
      std::string lines;
      for (int k = 1; k <= run.switches; ++k) lines += k % 2 == 1 ? "Processing\r\n" : "Through\r\n";
      expect_clean_end(run, lines, false);
      const Span span = output_span(run.output);
      ASSERT_GT(span.size(), 2u * RATE) << "too little came out";
      const std::ptrdiff_t at = find_in_signal(signal, run.output, span.begin);
      ASSERT_GE(at, 0) << "the output does not start with the input";
      // Left out: from just before each pulse until the processing's trace
      // of it (two frames after it) has passed.
      const auto near_pulse = [&](std::size_t i) {
        const std::size_t from_start = i - span.begin + 64;
        return from_start % PULSE_PERIOD < 64 + 512 + 600 && from_start >= PULSE_PERIOD;
      };
      double largest = 0.0;
      int seen = 0;  // switches seen: the ends of runs of exact samples
      std::size_t exact_run = 0;
      bool in_through = true;
      for (std::size_t i = span.begin + 1; i < span.end; ++i) {
        const bool exact = run.output[i] == signal[static_cast<std::size_t>(at) + i - span.begin];
        exact_run = exact ? exact_run + 1 : 0;
        if (near_pulse(i)) continue;
        largest = std::max(largest, std::abs(run.output[i] - run.output[i - 1]) * 1.0);
        const bool through = exact_run >= 32 || (in_through && exact);
        if (through != in_through && !near_pulse(i - 32)) ++seen;
        in_through = through;
      }
      std::printf("  %d switches typed, %d seen; largest step %.0f, the sine's own %.0f\n",
                  run.switches, seen, largest, own);
      EXPECT_GE(seen, run.switches / 2);
      EXPECT_LE(largest, 2.0 * own);
      break;
    }
  }
}

// No sound server: the first device's message, then the failure status,
// without the start lines.
TEST_F(LiveProgramsTest, WithoutASoundDeviceTheRunEndsWithAFailure) {
  for (const char* program : {"liveproc-lag1", "liveproc-pitch"}) {
    SCOPED_TRACE(program);
    const LiveRun run = run_program(program, {.pulse_server = "unix:/nonexistent/zp-no-server"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.transcript.rfind("Cannot open input device default: no sound server answered (", 0), 0u)
        << run.transcript;
    EXPECT_EQ(std::count(run.transcript.begin(), run.transcript.end(), '\n'), 1) << run.transcript;
  }
}

// The sound server ends mid-run (as when it is killed): the program says
// which device stopped and why, and ends by itself with the failure status.
TEST_F(LiveProgramsTest, TheServerEndingEndsTheRunWithAFailure) {
  const LiveRun run = run_program("liveproc-lag1", {.server_exit_at_ms = 1000});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.transcript.rfind(START_LINES + "The ", 0), 0u) << run.transcript;
  EXPECT_NE(run.transcript.find(" device default stopped: the sound server closed the connection ("),
            std::string::npos)
      << run.transcript;
  std::printf("  %s", run.transcript.substr(START_LINES.size()).c_str());
}

// What a program prints and returns for its arguments: no device is opened.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};
Outcome run_with_arguments(const std::string& program, std::vector<std::string> arguments) {
  const std::string path = std::string(PROGRAMS_DIR) + "/" + program;
  int out[2];
  int err[2];
  Outcome outcome;
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return outcome;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  for (const auto& [fd, text] :
       {std::pair{out[0], &outcome.out}, std::pair{err[0], &outcome.err}}) {
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
      text->append(buffer, static_cast<std::size_t>(got));
    close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

TEST(LiveProgramArgumentsTest, HelpAndVersionPrintAndAnythingElseIsRefused) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* out_starts;  // standard output begins with it
    const char* err_starts;  // standard error begins with it ("": is empty)
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: PROGRAM [--latency MS] [--help | --version]\n", ""},
      {{"--version"}, 0, "PROGRAM (zerophase) ", ""},
      {{"-x"}, 2, "", "PROGRAM: unexpected argument '-x'\nUsage: PROGRAM"},
      {{"input.wav"}, 2, "", "PROGRAM: unexpected argument 'input.wav'\nUsage: PROGRAM"},
      {{"--help", "extra"}, 2, "", "PROGRAM: unexpected argument 'extra'\nUsage: PROGRAM"},
      {{""}, 2, "", "PROGRAM: unexpected argument ''\nUsage: PROGRAM"},
      {{"--latency"}, 2, "", "PROGRAM: --latency takes milliseconds, 10 to 80 in steps of 10\nUsage: PROGRAM"},
      {{"--latency", "15"}, 2, "", "PROGRAM: --latency takes milliseconds, 10 to 80 in steps of 10 (not '15')\n"},
      {{"--latency", "0"}, 2, "", "PROGRAM: --latency takes milliseconds, 10 to 80 in steps of 10 (not '0')\n"},
      {{"--latency", "90"}, 2, "", "PROGRAM: --latency takes milliseconds, 10 to 80 in steps of 10 (not '90')\n"},
      {{"--latency", "20ms"}, 2, "", "PROGRAM: --latency takes milliseconds, 10 to 80 in steps of 10 (not '20ms')\n"},
      {{"--latency", "20", "--latency", "30"}, 2, "", "PROGRAM: unexpected argument '--latency'\n"},
      {{"--latency", "20", "-x"}, 2, "", "PROGRAM: unexpected argument '-x'\n"},
  };
  const auto named = [](std::string text, const std::string& program) {
    for (std::size_t at; (at = text.find("PROGRAM")) != std::string::npos;) {
      text.replace(at, 7, program);
    }
    return text;
  };
  for (const std::string program : {"liveproc-lag1", "liveproc-pitch"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(program + " " + (c.arguments.empty() ? "" : c.arguments[0]));
      const Outcome o = run_with_arguments(program, c.arguments);
      EXPECT_EQ(o.status, c.status);
      EXPECT_EQ(o.out.rfind(named(c.out_starts, program), 0), 0u) << o.out;
      if (*c.err_starts == '\0') {
        EXPECT_EQ(o.err, "");
      } else {
        EXPECT_EQ(o.err.rfind(named(c.err_starts, program), 0), 0u) << o.err;
      }
      if (c.status == 0 && c.arguments[0] == "--help") {
        EXPECT_NE(o.out.find("Exit status: 0"), std::string::npos) << o.out;
      }
    }
  }
}

}  // namespace
}  // namespace zp

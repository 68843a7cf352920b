// liveproc-lag1 and liveproc-pitch end to end, through the private
// PulseAudio of pulse_rig.sh (realtime/tests/live_rig.h): a player feeds a
// speech-like signal into the sink `live_feed`, whose monitor is the
// programs' default source; the programs play into `live_out`, whose monitor
// a recorder captures; a second recorder captures the feed beside it, for the
// delay. Both recorders stay attached for the whole suite. Each program runs
// under a pseudo-terminal, is driven with its keys and ends with Enter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "realtime/tests/live_rig.h"
#include "tools/test_support.h"

namespace zp {
namespace {

using namespace live_rig;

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

class LiveProgramsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { start_suite(speech_like_signal()); }

  // The recorders and the player of `signal`, for one suite.
  static void start_suite(Samples signal) {
    if (std::getenv("ZP_PULSE_RIG") == nullptr) return;
    rig_ = std::make_unique<Rig>(std::move(signal));
  }

  static void TearDownTestSuite() { rig_.reset(); }

  void SetUp() override {
    if (std::getenv("ZP_PULSE_RIG") == nullptr) {
      GTEST_SKIP() << "needs the private PulseAudio that tests/pulse_rig.sh starts";
    }
    ASSERT_NE(rig_, nullptr);
    ASSERT_FALSE(rig_->signal().empty());
    ASSERT_TRUE(rig_->playing());
    ASSERT_GT(rig_->output_length(), 0u) << "the recorder of live_out gets no samples";
  }

  static LiveRun run_program(const std::string& program, const Script& script) {
    return rig_->run(std::string(PROGRAMS_DIR) + "/" + program, script);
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

  static inline std::unique_ptr<Rig> rig_;
};

class LiveProgramTest : public LiveProgramsTest, public testing::WithParamInterface<const char*> {};

// Through: the output is the input sample for sample, with the pulse on
// every 8000th; then, with space pressed at once, the pulses are at least
// 12 dB lower. Both runs end with Enter, status 0 and little CPU.
TEST_P(LiveProgramTest, ThroughIsExactAndProcessingLowersThePulse) {
  const std::string program = GetParam();
  const Samples& signal = rig_->signal();

  // A loaded machine may hold the program or the server up for a moment
  // (the recording then loses or repeats a period) and slow it down: a
  // Through run whose output is not exact or whose CPU use is over the limit
  // is run again, up to three times, before it counts as a fault; a fault of
  // the program's own shows in every run.
  LiveRun through;
  Span span;
  std::ptrdiff_t at = -1;
  Comparison exact;
  for (Attempts attempts; attempts.next();) {
    std::printf("%s, Through (attempt %d):\n", program.c_str(), attempts.number());
    through = run_program(program, {});
    span = output_span(through.output);
    at = span.size() > 2u * RATE ? find_in_signal(signal, through.output, span.begin) : -1;
    exact = at >= 0 ? compare_with_signal(signal, through.output, span, span.begin, at) : Comparison{};
    if (attempts.again(at < 0 || exact.wrong != 0 || through.cpu >= CPU_LIMIT)) {
      std::printf("  (run again: %d samples not exact, CPU use %.2f%%)\n", exact.wrong, 100.0 * through.cpu);
    }
  }
  expect_clean_end(through, "");
  ASSERT_GT(span.size(), 2u * RATE) << "too little came out";
  ASSERT_GE(at, 0) << "the output does not start with the input";
  EXPECT_EQ(exact.wrong, 0);
  ASSERT_GE(exact.pulses.size(), 4u);
  EXPECT_EQ(exact.pulses.front(), span.begin + PULSE_PERIOD - 1);  // the 8000th sample taken in
  EXPECT_TRUE(evenly_spaced(exact.pulses));
  const double delay = rig_->delay_ms(through, span.begin);
  ASSERT_FALSE(std::isnan(delay)) << "the feed's recording is not the signal";
  std::printf("  %zu samples exact beside %zu pulses; live delay %.1f ms\n", span.size(),
              exact.pulses.size(), delay);

  LiveRun processing;
  for (Attempts attempts; attempts.next();) {
    std::printf("%s, Processing from the start (attempt %d):\n", program.c_str(), attempts.number());
    processing = run_program(program, {.first_key = " "});
    if (attempts.again(processing.cpu >= CPU_LIMIT)) {
      std::printf("  (run again: CPU use %.2f%%)\n", 100.0 * processing.cpu);
    }
  }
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
  for (const Case c : {Case{300, nullptr}, Case{1500, nullptr}, Case{300, "20"}}) {
    for (Attempts attempts; attempts.next();) {
      const Samples& signal = rig_->signal();
      std::printf("liveproc-lag1%s%s, stopped for %d ms after 1 s (attempt %d):\n",
                  c.latency != nullptr ? " --latency " : "", c.latency != nullptr ? c.latency : "", c.stall_ms,
                  attempts.number());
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
      // Which side finds the stall first (the input's pile or the output's
      // gap) depends on where the program stood when it stopped.
      const std::string message = dropped.front();
      const std::size_t side = message.rfind("input ", 0) == 0    ? 6
                               : message.rfind("output ", 0) == 0 ? 7
                                                                  : 0;
      ASSERT_NE(side, 0u) << message;
      const int dropped_ms = std::atoi(message.c_str() + side);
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
      const double delay_before = rig_->delay_ms(stalled, span.begin + RATE / 2);
      const double delay_after = after >= 0 ? rig_->delay_ms(stalled, from) : 0.0;
      std::printf("  %s; delay %.1f ms before the stall, %.1f ms after\n", message.c_str(),
                  delay_before, delay_after);
      const double change = std::abs(delay_after - delay_before);
      // A later hold-up spoils what this run can show: it is run again.
      const bool timing_spoiled = dropped.size() > 1 || after < 0 || resumed.wrong != 0 ||
                                  change > 10.0;
      if (attempts.again(timing_spoiled)) continue;

      ASSERT_GE(after, 0) << "the output after the stall is not the input";
      EXPECT_EQ(resumed.wrong, 0);
      EXPECT_GE(resumed.pulses.size(), 1u);
      EXPECT_TRUE(evenly_spaced(resumed.pulses));
      EXPECT_LE(change, 10.0);
    }
  }
}

// --latency: the delay the program prints, and the delay measured from the
// feed to the output in Through, at each setting; at 20 ms the delay is at
// most half the default's; at every one the output is the input exactly and
// the delay stays where it settled. (At 10 ms, one block, this rig's server
// now and then misses a block at the start.) A loaded machine's hold-up
// makes a catch-up: that run is made again, up to three times.
TEST_F(LiveProgramsTest, ALowLatencyHalvesTheDelay) {
  const Samples& signal = rig_->signal();
  double default_delay = 0.0;
  for (const char* latency : {"80", "40", "20"}) {
    for (Attempts attempts; attempts.next();) {
      SCOPED_TRACE(latency);
      std::printf("liveproc-lag1 --latency %s, Through (attempt %d):\n", latency, attempts.number());
      const LiveRun run = run_program("liveproc-lag1", {.latency = latency});
      std::string transcript = run.transcript;
      if (attempts.again(!take_catch_up_lines(transcript).empty())) {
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
      const double delay = rig_->delay_ms(run, span.begin + RATE / 2);
      const double late_delay = rig_->delay_ms(run, span.end - RATE / 2);
      std::printf("  printed %d ms; measured %.1f ms after 0.5 s, %.1f ms at the end; %d samples wrong; CPU %.2f%%\n",
                  printed, delay, late_delay, exact.wrong, 100.0 * run.cpu);
      EXPECT_EQ(exact.wrong, 0);
      EXPECT_LE(std::abs(late_delay - delay), 10.0);
      if (std::string(latency) == "80") default_delay = delay;
      if (std::string(latency) == "20") {
        EXPECT_LE(delay, default_delay / 2.0);
      }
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
// output is the sine exactly, shows where the switches fell. A loaded
// machine's hold-up drops a block, a splice: that run is made again, up to
// three times.
TEST_F(LiveSwitchTest, SwitchingMakesNoClick) {
  const Samples& signal = rig_->signal();
  double own = 0.0;
  for (std::size_t n = 1; n < 1600; ++n) own = std::max(own, std::abs(signal[n] - signal[n - 1]) * 1.0);
  for (const char* program : {"liveproc-lag1", "liveproc-pitch"}) {
    for (Attempts attempts; attempts.next();) {
      SCOPED_TRACE(program);
      std::printf("%s, space every 170 ms (attempt %d):\n", program, attempts.number());
      const LiveRun run = run_program(program, {.switch_every_ms = 170});
      std::string transcript = run.transcript;
      const bool held_up = !take_catch_up_lines(transcript).empty();
      if (attempts.again(held_up)) continue;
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
test_support::RunResult run_with_arguments(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {std::string(PROGRAMS_DIR) + "/" + program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return test_support::run(argv);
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
      const test_support::RunResult o = run_with_arguments(program, c.arguments);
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

// The live programs end to end, for their suites (native and under wine):
// the private PulseAudio of pulse_rig.sh with a player of a known signal
// (speech-like, or a sine) into the sink `live_feed` and two recorders, of
// live_out's monitor and of the feed's beside it; one run of a program on a
// pseudo-terminal, driven by a Script, made again where a loaded machine's
// timing spoils it (Attempts); and the measures taken of what was recorded
// against the signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "realtime/tests/start_lines.h"
#include "tools/test_support.h"

namespace zp::live_rig {

using Samples = std::vector<std::int16_t>;

inline constexpr int RATE = 16000;
inline constexpr int PULSE_PERIOD = 8000;  // the programs add their pulse every 8000th sample
inline constexpr int SIGNAL_SECONDS = 60;  // longer than every run of a suite together
inline constexpr int STREAM_MS = 3500;     // each run streams this long after its start lines
inline constexpr int DEADLINE_MS = 20000;  // for start lines and exits, even in a loaded sanitizer build
inline constexpr int WINDOW = 32;          // samples matched exactly to place a recording in the signal

// The suites' signals, SIGNAL_SECONDS long. Speech-like and known sample
// for sample: a harmonic series with a 1/k slope on a pitch gliding between
// 110 and 250 Hz (inside the pitch rule's lags 53..159), under a syllable
// envelope of about 4 Hz, over a low noise floor. It stays within +-3000, so
// a pulse added to it never wraps, and it is never zero, so the first sample
// a program plays is where its output starts in a recording. The suites'
// measured figures (the pulse's reduction, the delays) are of these samples.
Samples speech_like_signal();
// A -12 dBFS 290 Hz sine: it repeats every 1600 samples, and a block of 160
// starts 0.9 periods further on each time, so switches fall on every phase.
// Its phase offset keeps it away from zero.
Samples sine_signal();

// What a program plays for an input sample at a pulse position in Through:
// the low 16 bits of trunc((s / 32768 + 0.9) * 32768).
std::int16_t with_pulse(std::int16_t s);

// The signal index of recording[at], found by matching WINDOW samples from
// there exactly (or, should a pulse fall into them, from a little later);
// -1 if the recording is not the signal there.
std::ptrdiff_t find_in_signal(const Samples& signal, const Samples& recording, std::size_t at);

// The span [first nonzero, last nonzero] of a recording: the program's
// output, which starts after silence and is followed by silence.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;  // one after the last nonzero sample
  std::size_t size() const { return end - begin; }
};
Span output_span(const Samples& recording);

// The pulse's level in a recording: for every phase of the pulse period, the
// median magnitude over the periods of the span, and the largest of those.
// The pulse stands out at its phase whatever the delay; the signal, which
// does not repeat with the period, gives a median near its mean magnitude.
double pulse_level(const Samples& recording, Span span);

// The output from `from` to the end of its span, compared with the signal
// from `signal_at`: the samples that differ in some other way than by the
// pulse, and where the pulse is.
struct Comparison {
  int wrong = 0;
  std::vector<std::size_t> pulses;  // output indices
};
Comparison compare_with_signal(const Samples& signal, const Samples& output, Span span, std::size_t from,
                               std::ptrdiff_t signal_at);

// True when the pulses are PULSE_PERIOD apart, each from the last.
bool evenly_spaced(const std::vector<std::size_t>& pulses);

// Takes the lines that say what was dropped after a hold-up out of a
// transcript and gives them back, in order, without their line ends.
std::vector<std::string> take_catch_up_lines(std::string& transcript);

// The transcript less those lines, each printed: a loaded machine may stop a
// program for real now and then, which it must then report; such lines are
// shown, not counted as faults.
std::string without_catch_up_lines(std::string transcript);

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

// The runs of one check that a loaded machine's timing may spoil (the
// server or the program held up for a moment), made up to RUNS times:
//   for (Attempts attempts; attempts.next();) {
//     ...one run...;
//     if (attempts.again(spoiled)) continue;
//     ...the checks...
//   }
// A spoiled run is made again; the last is checked whatever it shows, so a
// fault of the program's own, which shows in every run, fails with that
// run's facts.
class Attempts {
 public:
  static constexpr int RUNS = 3;
  // Whether a run is to be made: the first, or another after a spoiled one.
  bool next() {
    if (made_ > 0 && !spoiled_) return false;
    ++made_;
    spoiled_ = false;
    return true;
  }
  // The run being made, from 1.
  int number() const { return made_; }
  // True when the run just made is spoiled and not the last: it is made again.
  bool again(bool spoiled) {
    spoiled_ = spoiled && made_ < RUNS;
    return spoiled_;
  }

 private:
  int made_ = 0;
  bool spoiled_ = false;
};

// One run of a program.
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

// A recorder of one monitor (parec), writing raw samples into a file that
// the test reads as it grows.
class Recorder {
 public:
  Recorder(const std::string& monitor, const std::filesystem::path& file);
  bool started() const { return child_.started(); }
  // Whole samples recorded so far.
  std::size_t length() const;
  // Samples [from, to) of the recording, fewer if it is shorter.
  Samples read(std::size_t from, std::size_t to) const;
  // Ends it (SIGTERM), at the latest at destruction.
  void stop();

 private:
  std::filesystem::path path_;
  test_support::Child child_;
};

// The player and the recorders of one suite, attached from start to
// destruction. Only where pulse_rig.sh runs the suite (ZP_PULSE_RIG).
class Rig {
 public:
  explicit Rig(Samples signal);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  const Samples& signal() const { return signal_; }
  bool playing() const { return player_ != nullptr && player_->started(); }
  std::size_t output_length() const { return out_->length(); }

  // Runs the program at `path` under a pseudo-terminal: waits for the start
  // lines, follows the script, streams STREAM_MS, then types Enter.
  LiveRun run(const std::string& path, const Script& script);

  // The delay from the feed's sink to the output's, in ms, of the output
  // sample run.output[at]: its place in its recording less the place of the
  // same input sample in the feed's recording, the two counted from the same
  // start (see recorders_lead). NaN when either is not the signal there.
  double delay_ms(const LiveRun& run, std::size_t at) const;

 private:
  double recorders_lead() const;

  test_support::TempDir work_;
  Samples signal_;
  std::unique_ptr<Recorder> out_;
  std::unique_ptr<Recorder> feed_;
  std::unique_ptr<test_support::Child> player_;
  double feed_lead_ = 0.0;  // see recorders_lead()
};

}  // namespace zp::live_rig

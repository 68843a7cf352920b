// The recorders write raw s16le at 16 kHz; the test reads the files while
// they grow. The player is pacat on a file of the whole signal.
#include "realtime/tests/live_rig.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace zp::live_rig {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Samples speech_like_signal() {
  constexpr double TWO_PI = 6.283185307179586;
  Samples signal(static_cast<std::size_t>(SIGNAL_SECONDS * RATE));
  // The fixed seed makes the noise, and so the whole signal, the same on each call. It must not be
  // zero: the shift and xor steps below would keep a zero state at zero.
  std::uint64_t noise = 0x9E3779B97F4A7C15ULL;
  double phase = 0.0;
  for (std::size_t n = 0; n < signal.size(); ++n) {
    const double t = static_cast<double>(n) / RATE;
    const double pitch =
        180.0 + 50.0 * std::sin(TWO_PI * t / 2.9) + 20.0 * std::sin(TWO_PI * t / 0.77);
    // The phase is summed step by step because the pitch glides; working it out as pitch times t
    // would bend the frequency. Wrapping at a full turn is harmless since only whole multiples k
    // of it are used.
    phase = std::fmod(phase + TWO_PI * pitch / RATE, TWO_PI);
    double voice = 0.0;
    // Harmonics end below 3800 Hz, well under half the sample rate: a pitch of 180 Hz gets 21 of
    // them (21 * 180 = 3780), one of 250 Hz gets 15.
    for (int k = 1; k * pitch < 3800.0; ++k) voice += std::sin(k * phase) / k;
    const double syllables =
        0.55 + 0.45 * std::sin(TWO_PI * 4.1 * t + 2.0 * std::sin(TWO_PI * 0.3 * t));
    noise ^= noise << 13;
    noise ^= noise >> 7;
    noise ^= noise << 17;
    // The top 24 bits divided by 2^24 lie in [0, 1), so the hiss lies in [-100, 100).
    const double hiss = static_cast<double>(noise >> 40) / 16777216.0 * 200.0 - 100.0;
    const double value = std::clamp(1400.0 * syllables * voice + hiss, -3000.0, 3000.0);
    const auto sample = static_cast<std::int16_t>(std::lround(value));
    signal[n] = sample == 0 ? std::int16_t{1} : sample;
  }
  return signal;
}

Samples sine_signal() {
  Samples signal(static_cast<std::size_t>(SIGNAL_SECONDS * RATE));
  for (std::size_t n = 0; n < signal.size(); ++n) {
    // 1600 samples hold exactly 29 periods (290 * 1600 / 16000), so reducing n changes no phase
    // and makes the repeats identical bit for bit. A match in this signal therefore fixes a place
    // only up to a multiple of 1600 samples.
    const double phase = 6.283185307179586 * 290.0 * static_cast<double>(n % 1600) / RATE + 0.3;
    signal[n] = static_cast<std::int16_t>(std::lround(8231.0 * std::sin(phase)));
  }
  return signal;
}

// The sum goes through a 64-bit integer because converting an out-of-range double straight to 16
// bits is undefined. For s = 1000 the sum is 30491.2 and gives 30491; for the sine's peak of 8231
// it is 37722.2, which wraps to 37722 - 65536 = -27814.
std::int16_t with_pulse(std::int16_t s) {
  const double y = static_cast<double>(s) / 32768.0 + 0.9;
  const auto wide = static_cast<std::int64_t>(y * 32768.0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(wide));
}

// Tries up to four windows, at 0, 32, 64 and 96 samples past `at`. Pulses lie 8000 samples apart,
// so one pulse spoils one window at most. The first match in the signal wins.
std::ptrdiff_t find_in_signal(const Samples& signal, const Samples& recording, std::size_t at) {
  for (std::size_t shift = 0; shift < 4 * WINDOW; shift += WINDOW) {
    if (at + shift + WINDOW > recording.size()) return -1;
    const auto window = recording.begin() + static_cast<std::ptrdiff_t>(at + shift);
    const auto found = std::search(signal.begin(), signal.end(), window, window + WINDOW);
    // The match is moved back to where `at` itself lies: a window 32 samples on that is found at
    // 5032 gives 5000.
    if (found != signal.end()) return (found - signal.begin()) - static_cast<std::ptrdiff_t>(shift);
  }
  return -1;
}

Span output_span(const Samples& recording) {
  Span span;
  const auto nonzero = [](std::int16_t s) { return s != 0; };
  const auto first = std::find_if(recording.begin(), recording.end(), nonzero);
  // A recording of nothing but zeros, or an empty one, gives the empty span 0, 0.
  if (first == recording.end()) return span;
  span.begin = static_cast<std::size_t>(first - recording.begin());
  // The zeros at the end are counted from the back; zeros inside the span stay in it. For 0 0 5 0
  // 7 0, begin is 2 and end is 6 - 1 = 5.
  span.end = recording.size() -
             static_cast<std::size_t>(std::find_if(recording.rbegin(), recording.rend(), nonzero) -
                                      recording.rbegin());
  return span;
}

double pulse_level(const Samples& recording, Span span) {
  double level = 0.0;
  std::vector<int> magnitudes;
  for (std::size_t phase = 0; phase < PULSE_PERIOD; ++phase) {
    magnitudes.clear();
    for (std::size_t i = span.begin + phase; i < span.end; i += PULSE_PERIOD) {
      magnitudes.push_back(std::abs(static_cast<int>(recording[i])));
    }
    // With one or two values a single loud sample could pass for the median. A span of 16000
    // samples or fewer has no phase with three values and gives a level of 0.
    if (magnitudes.size() < 3) continue;
    // For an even count this is the upper of the two middle values: the third smallest of four.
    const auto middle = magnitudes.begin() + static_cast<std::ptrdiff_t>(magnitudes.size() / 2);
    std::nth_element(magnitudes.begin(), middle, magnitudes.end());
    level = std::max(level, static_cast<double>(*middle));
  }
  return level;
}

// The caller must pass a signal_at that is not negative, so a failed find_in_signal has to be
// caught first, and the signal must reach as far as the span does; the index is not checked here.
Comparison compare_with_signal(const Samples& signal, const Samples& output, Span span, std::size_t from,
                               std::ptrdiff_t signal_at) {
  Comparison result;
  for (std::size_t i = from; i < span.end; ++i) {
    const std::int16_t s = signal[static_cast<std::size_t>(signal_at) + (i - from)];
    // A sample without a pulse counts as right even where a pulse was due. A missing pulse shows
    // only as a gap in `pulses`, which evenly_spaced finds.
    if (output[i] == s) continue;
    if (output[i] == with_pulse(s)) {
      result.pulses.push_back(i);
    } else {
      ++result.wrong;
    }
  }
  return result;
}

// Pulses at 500, 8500 and 16500 pass; without the middle one the gap is 16000 and fails. No pulse
// or a single one also passes, so a caller that needs pulses must check their number too.
bool evenly_spaced(const std::vector<std::size_t>& pulses) {
  for (std::size_t k = 1; k < pulses.size(); ++k) {
    if (pulses[k] - pulses[k - 1] != PULSE_PERIOD) return false;
  }
  return true;
}

std::vector<std::string> take_catch_up_lines(std::string& transcript) {
  const std::string tail = " ms behind after a stall; dropped to catch up\r\n";
  std::vector<std::string> lines;
  // Each pass erases the line it found, so searching from the start again makes progress and keeps
  // the lines in order.
  for (std::size_t end; (end = transcript.find(tail)) != std::string::npos;) {
    // On the first line rfind gives npos, and npos + 1 wraps to 0, the start of the transcript.
    const std::size_t start = transcript.rfind('\n', end) + 1;
    const std::size_t stop = transcript.find('\n', end) + 1;
    // The 2 taken off is the "\r\n" that `tail` ends with.
    lines.push_back(transcript.substr(start, stop - start - 2));
    transcript.erase(start, stop - start);
  }
  return lines;
}

std::string without_catch_up_lines(std::string transcript) {
  for (const std::string& line : take_catch_up_lines(transcript)) {
    std::printf("  (held up: %s)\n", line.c_str());
  }
  return transcript;
}

// --- The sound server's side ---------------------------------------------------

namespace {

// The value goes to parec as text, unchecked; it is 10 when the variable is unset.
std::string recorder_latency() {
  const char* latency = std::getenv("ZP_RIG_LATENCY_MS");
  return latency != nullptr ? latency : "10";
}

}  // namespace

Recorder::Recorder(const std::string& monitor, const std::filesystem::path& file)
    : path_(file),
      child_({"parec", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
              "--latency-msec=" + recorder_latency(), "--device=" + monitor},
             {}, {}, file) {}

std::size_t Recorder::length() const { return test_support::raw16_length(path_); }

Samples Recorder::read(std::size_t from, std::size_t to) const { return test_support::read_raw16(path_, from, to); }

void Recorder::stop() {
  if (child_.signal(SIGTERM)) child_.wait();
}

Rig::Rig(Samples signal) : signal_(std::move(signal)) {
  const std::filesystem::path feed_file = work_ / "feed.raw";
  std::FILE* f = std::fopen(feed_file.c_str(), "wb");
  if (f != nullptr) {
    // The samples go out in the machine's own byte order, which has to be little-endian to match
    // the player's s16le.
    std::fwrite(signal_.data(), 2, signal_.size(), f);
    std::fclose(f);
  }
  // Recorders first, side by side, so that they start together; then the player.
  out_ = std::make_unique<Recorder>("live_out.monitor", work_ / "out.raw");
  feed_ = std::make_unique<Recorder>("live_feed.monitor", work_ / "fed.raw");
  // The command names no file, so pacat reads its standard input, which is feed_file. The file
  // must be written and closed before this.
  player_ = std::make_unique<test_support::Child>(
      std::vector<std::string>{"pacat", "--playback", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
                               "--device=live_feed"},
      std::filesystem::path{}, std::filesystem::path{}, std::filesystem::path{}, feed_file);
  // Warm-up: both recorders receive samples, the feed's with the signal in it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(DEADLINE_MS);
  // Waits until the feed's recording spans 8000 samples, half a second, of signal. When the
  // deadline passes first, construction goes on without an error.
  while (Clock::now() < deadline && output_span(feed_->read(0, feed_->length())).size() < RATE / 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Measured once for all runs, which holds because both recorders keep running until the
  // destructor.
  feed_lead_ = recorders_lead();
}

Rig::~Rig() {
  if (player_->signal(SIGTERM)) player_->wait();
  out_->stop();
  feed_->stop();
}

// How many samples earlier the feed's recorder started than the output's.
// A recorder that started at time T0 holds RATE * (t - T0) samples at time
// t, less the few still on their way; so the largest value of its length
// less RATE * t, over many looks, is -RATE * T0 to within a millisecond.
double Rig::recorders_lead() const {
  double out_most = -1e300;
  double feed_most = -1e300;
  const auto origin = Clock::now();
  for (int look = 0; look < 200; ++look) {
    // The clock is read in samples, so it can be taken straight from a length. Samples arrive in
    // blocks, and the largest difference comes from a look just after one has arrived.
    const double t = std::chrono::duration<double>(Clock::now() - origin).count() * RATE;
    out_most = std::max(out_most, static_cast<double>(out_->length()) - t);
    feed_most = std::max(feed_most, static_cast<double>(feed_->length()) - t);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // If the output's recorder began 8000 samples before `origin` and the feed's 8032, the lead is
  // 32 samples, or 2 ms; it is positive when the feed's began first.
  return feed_most - out_most;
}

LiveRun Rig::run(const std::string& path, const Script& script) {
  LiveRun result;
  // Both positions are noted before the program starts, so its first sample falls inside the piece
  // read back at the end.
  result.output_from = out_->length();
  result.feed_from = feed_->length();
  const auto started = Clock::now();
  std::vector<std::string> argv = {path};
  if (script.latency != nullptr) argv.insert(argv.end(), {"--latency", script.latency});
  std::vector<std::string> environment;
  if (script.pulse_server != nullptr) environment.push_back(std::string("PULSE_SERVER=") + script.pulse_server);
  {
    test_support::TerminalRun terminal(argv, {}, environment);
    // The result then keeps its status of -1 and empty recordings.
    if (!terminal.started()) return result;
    // The start lines, awaited once. Under a PULSE_SERVER of its own the
    // program is expected to end at its device error without them.
    const bool shown = (script.pulse_server == nullptr || script.server_exit_at_ms >= 0) &&
                       terminal.shows(START_LINES, DEADLINE_MS);
    if (shown && script.server_exit_at_ms >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(script.server_exit_at_ms));
      test_support::run({"pactl", "exit"});
    } else if (shown && script.pulse_server == nullptr) {
      if (script.first_key != nullptr) terminal.type(std::string(script.first_key, 1));
      // A stall lengthens the run by its own length: 1000 ms of it gives 4500 ms, so the program
      // still streams for 3500 ms.
      const auto stream_end = Clock::now() + std::chrono::milliseconds(STREAM_MS + std::max(0, script.stall_ms));
      // A space is typed only if it falls before the end: every 1000 ms gives three, at about
      // 1000, 2000 and 3000 ms.
      while (script.switch_every_ms > 0 &&
             Clock::now() + std::chrono::milliseconds(script.switch_every_ms) < stream_end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script.switch_every_ms));
        terminal.type(" ");
        ++result.switches;
      }
      if (script.stall_at_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script.stall_at_ms));
        terminal.signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(script.stall_ms));
        terminal.signal(SIGCONT);
      }
      std::this_thread::sleep_until(stream_end);
      terminal.type("\r");
    }
    result.status = terminal.finish(DEADLINE_MS);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    result.cpu = terminal.cpu_seconds() / wall;
    result.transcript = terminal.transcript();
  }
  // What was played last reaches the recorders within a few blocks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  result.output = out_->read(result.output_from, out_->length());
  result.feed = feed_->read(result.feed_from, feed_->length());
  return result;
}

// With output_from 48000, at 1000 and a lead of 32, the output index is 49032. With feed_from
// 48000, fed.begin 0, signal_at 20000 and fed_at 19200, the feed index is 48800. The difference of
// 232 samples is 14.5 ms.
double Rig::delay_ms(const LiveRun& run, std::size_t at) const {
  const std::ptrdiff_t signal_at = find_in_signal(signal_, run.output, at);
  const Span fed = output_span(run.feed);
  const std::ptrdiff_t fed_at = find_in_signal(signal_, run.feed, fed.begin);
  // NaN makes every ordered comparison false, so a caller's check should be written to fail on
  // that.
  if (signal_at < 0 || fed_at < 0) return std::nan("");
  const double out_index = static_cast<double>(run.output_from + at) + feed_lead_;
  // Only the start of the feed's recording is matched; the place of the later sample is counted on
  // from there, which takes the recording to have no gap in between.
  const double feed_index =
      static_cast<double>(run.feed_from + fed.begin) + static_cast<double>(signal_at - fed_at);
  return (out_index - feed_index) * 1000.0 / RATE;
}

}  // namespace zp::live_rig

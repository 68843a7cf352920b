// The LADSPA plugin inside a running PulseAudio (the private server of
// realtime/tests/pulse_rig.sh), the way a desktop puts it on a stream:
// module-ladspa-sink makes a filter sink in front of `live_out`, a player
// plays a file into the filter, and a recorder captures `live_out`'s monitor.
// The recording must hold the library's result (correlation above 0.99 once
// aligned), or with Bypass on the input itself, sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugins/tests/plugin_test_support.h"

namespace zp::plugin_test {
namespace {

constexpr int RATE = 16000;  // the rig's sinks
constexpr double SIGNAL_SECONDS = 2.0;
constexpr int SILENCE_AFTER = RATE;  // played after the signal, so the plugin's delay drains
// The part of the expected stream that places the recording (samples).
constexpr std::size_t PLACE_BEGIN = 4000;
constexpr std::size_t PLACE_END = 8000;
constexpr double MIN_CORRELATION = 0.99;

struct SinkCase {
  const char* label;
  zp_rule rule;
  int bypass;  // the value given to the plugin's Bypass control
};

void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.label << (c.bypass ? " bypassed" : ""); }

Samples read_raw(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Samples s(bytes.size() / 2);
  for (std::size_t n = 0; n < s.size(); ++n) {
    s[n] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * n]) |
                                     (static_cast<unsigned char>(bytes[2 * n + 1]) << 8));
  }
  return s;
}

double correlation(const Samples& recorded, std::size_t offset, const std::vector<double>& expected,
                   std::size_t begin, std::size_t end) {
  double rr = 0.0;
  double ee = 0.0;
  double re = 0.0;
  for (std::size_t n = begin; n < end; ++n) {
    const double r = recorded[offset + n];
    rr += r * r;
    ee += expected[n] * expected[n];
    re += r * expected[n];
  }
  return rr > 0.0 && ee > 0.0 ? re / std::sqrt(rr * ee) : 0.0;
}

// Where the expected stream starts in the recording: the offset at which a
// stretch of it correlates best.
std::size_t place(const Samples& recorded, const std::vector<double>& expected) {
  std::size_t best = 0;
  double best_value = -2.0;
  for (std::size_t offset = 0; offset + PLACE_END <= recorded.size(); ++offset) {
    const double c = correlation(recorded, offset, expected, PLACE_BEGIN, PLACE_END);
    if (c > best_value) {
      best_value = c;
      best = offset;
    }
  }
  return best;
}

class PulseLadspaSinkTest : public ::testing::TestWithParam<SinkCase> {};

TEST_P(PulseLadspaSinkTest, RecordingHoldsThePluginResult) {
  const SinkCase c = GetParam();
  if (std::getenv("ZP_PULSE_RIG") == nullptr) GTEST_SKIP() << "runs inside pulse_rig.sh";
  TempDir dir;
  const std::string played = (dir.path() / "speech.wav").string();
  const std::string recording = (dir.path() / "recording.raw").string();
  const Samples input = speech_like(RATE, SIGNAL_SECONDS);
  Samples file = input;
  file.resize(input.size() + SILENCE_AFTER, 0);
  write_wav(played, RATE, file);

  const CommandResult load = run("pactl load-module module-ladspa-sink sink_name=zp_filter sink_master=live_out "
                                 "plugin=" ZP_LADSPA_DIR "/zerophase-ladspa.so label=" +
                                 std::string(c.label) + " control=" + std::to_string(c.bypass) + ",0");
  ASSERT_EQ(load.status, 0) << load.output;
  // The recorder starts first and stops after the player, each bounded in time.
  const CommandResult play = run(
      "timeout 30 parec --device=live_out.monitor --raw --format=s16le --rate=16000 --channels=1 "
      "--latency-msec=10 >" + recording + " & recorder=$!; sleep 0.3; "
      "timeout 30 paplay --device=zp_filter " + played + "; status=$?; "
      "sleep 0.3; kill $recorder; wait $recorder; exit $status");
  const CommandResult unload = run("pactl unload-module " + load.output.substr(0, load.output.find('\n')));
  ASSERT_EQ(play.status, 0) << play.output;
  EXPECT_EQ(unload.status, 0) << unload.output;

  // The expected stream, in 16-bit units, from the first played sample on.
  std::vector<double> expected(file.size());
  if (c.bypass != 0) {
    for (std::size_t n = LATENCY; n < file.size(); ++n) expected[n] = file[n - LATENCY];
  } else {
    const std::vector<float> processed = library_result(file, RATE, c.rule, 0);
    for (std::size_t n = 0; n < file.size(); ++n) expected[n] = processed[n] * 32768.0;
  }
  const Samples recorded = read_raw(recording);
  const std::size_t offset = place(recorded, expected);
  const std::size_t end = input.size() + LATENCY;  // the signal's last sample, as it comes out
  ASSERT_LE(offset + end, recorded.size()) << "the recording stops before the signal has come out";
  const double r = correlation(recorded, offset, expected, 0, end);
  std::printf("%s%s through module-ladspa-sink: correlation %.6f with the library's result\n", c.label,
              c.bypass ? " (bypass)" : "", r);
  EXPECT_GT(r, MIN_CORRELATION);
  if (c.bypass != 0) {
    std::size_t differing = 0;
    for (std::size_t n = 0; n < end; ++n) differing += recorded[offset + n] != expected[n] ? 1 : 0;
    EXPECT_EQ(differing, 0U) << "samples of " << end << " differ from the input";
  }
}

INSTANTIATE_TEST_SUITE_P(Sink, PulseLadspaSinkTest,
                         ::testing::Values(SinkCase{"zerophase_lag1", ZP_RULE_LAG1, 0},
                                           SinkCase{"zerophase_pitch", ZP_RULE_PITCH, 0},
                                           SinkCase{"zerophase_pitch", ZP_RULE_PITCH, 1}),
                         [](const ::testing::TestParamInfo<SinkCase>& p) {
                           return std::string(p.param.label) + (p.param.bypass ? "_bypass" : "");
                         });

}  // namespace
}  // namespace zp::plugin_test

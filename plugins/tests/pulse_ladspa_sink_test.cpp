// The LADSPA plugin inside a running PulseAudio (the private server of
// realtime/tests/pulse_rig.sh), the way a desktop puts it on a stream:
// module-ladspa-sink makes a filter sink in front of `live_out`, a player
// plays a file into the filter, and a recorder captures `live_out`'s monitor.
// The recording must hold the library's result (correlation above 0.99 once
// aligned), or with Bypass on the input itself, sample for sample; a stereo
// plugin on a stereo stream, each channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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
  int bypass;        // the value given to the plugin's Bypass control
  int channels = 1;  // 2: a stereo file into a stereo filter in front of a stereo null sink
};

void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.label << (c.bypass ? " bypassed" : ""); }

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
  std::vector<Samples> files = {input};
  if (c.channels == 2) files.push_back(right_channel(input, RATE));
  for (Samples& file : files) file.resize(input.size() + SILENCE_AFTER, 0);
  Samples interleaved(files[0].size() * files.size());
  for (std::size_t n = 0; n < interleaved.size(); ++n) interleaved[n] = files[n % files.size()][n / files.size()];
  write_wav(played, RATE, interleaved, c.channels);

  // Stereo: a stereo null sink of its own behind the filter, unloaded after.
  std::string master = "live_out";
  std::string stereo_sink;
  if (c.channels == 2) {
    const RunResult sink = run("pactl load-module module-null-sink sink_name=zp_stereo_out format=s16le "
                                   "rate=16000 channels=2");
    ASSERT_EQ(sink.status, 0) << sink.out;
    stereo_sink = sink.out.substr(0, sink.out.find('\n'));
    master = "zp_stereo_out";
  }
  const RunResult load = run("pactl load-module module-ladspa-sink sink_name=zp_filter sink_master=" + master +
                                 " plugin=" ZP_LADSPA_DIR "/zerophase-ladspa.so label=" + std::string(c.label) +
                                 " control=" + std::to_string(c.bypass) + ",0");
  // The recorder starts first and stops after the player, each bounded in
  // time; the player waits until samples come in (a new, idle null sink
  // renders in long blocks until a stream joins it).
  const RunResult play = run(
      "timeout 30 parec --device=" + master + ".monitor --raw --format=s16le --rate=16000 --channels=" +
      std::to_string(c.channels) + " --latency-msec=10 >" + recording + " & recorder=$!; "
      "for i in $(seq 100); do [ -s " + recording + " ] && break; sleep 0.1; done; sleep 0.3; "
      "timeout 30 paplay --device=zp_filter " + played + "; status=$?; "
      "sleep 0.3; kill $recorder; wait $recorder; exit $status");
  const RunResult unload = run("pactl unload-module " + load.out.substr(0, load.out.find('\n')));
  if (!stereo_sink.empty()) run("pactl unload-module " + stereo_sink);
  ASSERT_EQ(load.status, 0) << load.out;
  ASSERT_EQ(play.status, 0) << play.out;
  EXPECT_EQ(unload.status, 0) << unload.out;

  const Samples recorded_frames = test_support::read_raw16(recording);
  for (std::size_t channel = 0; channel < files.size(); ++channel) {
    SCOPED_TRACE(channel);
    const Samples& file = files[channel];
    // The expected stream, in 16-bit units, from the first played sample on.
    std::vector<double> expected(file.size());
    if (c.bypass != 0) {
      for (std::size_t n = LATENCY; n < file.size(); ++n) expected[n] = file[n - LATENCY];
    } else {
      const std::vector<float> processed = library_result(file, RATE, c.rule, 0);
      for (std::size_t n = 0; n < file.size(); ++n) expected[n] = processed[n] * 32768.0;
    }
    Samples recorded(recorded_frames.size() / files.size());
    for (std::size_t n = 0; n < recorded.size(); ++n) recorded[n] = recorded_frames[n * files.size() + channel];
    const std::size_t offset = place(recorded, expected);
    const std::size_t end = input.size() + LATENCY;  // the signal's last sample, as it comes out
    ASSERT_LE(offset + end, recorded.size()) << "the recording stops before the signal has come out";
    const double r = correlation(recorded, offset, expected, 0, end);
    std::printf("%s%s through module-ladspa-sink, channel %zu: correlation %.6f with the library's result\n",
                c.label, c.bypass ? " (bypass)" : "", channel, r);
    EXPECT_GT(r, MIN_CORRELATION);
    if (c.bypass != 0) {
      std::size_t differing = 0;
      for (std::size_t n = 0; n < end; ++n) differing += recorded[offset + n] != expected[n] ? 1 : 0;
      EXPECT_EQ(differing, 0U) << "samples of " << end << " differ from the input";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sink, PulseLadspaSinkTest,
                         ::testing::Values(SinkCase{"zerophase_lag1", ZP_RULE_LAG1, 0},
                                           SinkCase{"zerophase_pitch", ZP_RULE_PITCH, 0},
                                           SinkCase{"zerophase_pitch", ZP_RULE_PITCH, 1},
                                           SinkCase{"zerophase_lag1_stereo", ZP_RULE_LAG1, 0, 2},
                                           SinkCase{"zerophase_pitch_stereo", ZP_RULE_PITCH, 1, 2}),
                         [](const ::testing::TestParamInfo<SinkCase>& p) {
                           return std::string(p.param.label) + (p.param.bypass ? "_bypass" : "");
                         });

}  // namespace
}  // namespace zp::plugin_test

// The README's PipeWire filter-chain in a private PipeWire with WirePlumber
// (pipewire_rig.sh): a player is linked into `zp_feed`, the default source
// that every chain captures, and one recorder takes each chain's source at
// the same time. Each recording must hold the library's result (the pitch
// rule) within 0.5 LSB, and with Bypass on, the input exactly, 512 samples
// late; through the LADSPA plugin (controls by port name) and the LV2 one
// (controls by symbol).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/tests/plugin_test_support.h"

namespace zp::plugin_test {
namespace {

constexpr int RATE = 16000;              // the rig's graph
constexpr std::size_t LEAD = 4 * 1024;   // silence before the signal: a whole number of quanta
constexpr std::size_t TAIL = 8 * 1024;   // and after it, so the plugin's delay drains

struct Chain {
  const char* source;  // the chain's node, as pipewire_rig.sh names it
  bool bypass;
};
constexpr Chain CHAINS[] = {{"zerophase_ladspa", false},
                            {"zerophase_ladspa_bypass", true},
                            {"zerophase_lv2", false},
                            {"zerophase_lv2_bypass", true}};

// The index of the first sample that is not 0, or the size.
template <typename T>
std::size_t first_sound(const std::vector<T>& s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == 0) ++n;
  return n;
}

TEST(PipeWireFilterChainTest, EachChainHoldsTheLibrarysResult) {
  if (std::getenv("ZP_PIPEWIRE_RIG") == nullptr) GTEST_SKIP() << "runs inside pipewire_rig.sh";
  TempDir dir;
  const std::string played = (dir.path() / "speech.wav").string();
  Samples file(LEAD, 0);
  const Samples signal = speech_like(RATE, 2.0);
  file.insert(file.end(), signal.begin(), signal.end());
  file.resize(file.size() + TAIL, 0);
  write_wav(played, RATE, file);

  // The recorders first, each named, until WirePlumber has linked them all;
  // then the player, linked into zp_feed by hand (a player is linked to
  // sinks, and zp_feed is a source); the recorders stop after it.
  std::string script = "set -u; recorders=; ";
  for (const Chain& c : CHAINS) {
    script += std::string("timeout 60 pw-record --target ") + c.source + " --rate 16000 --channels 1 --format s16 "
              "-P '{ node.name = zp_rec_" + c.source + " }' " + (dir.path() / c.source).string() + ".wav & "
              "recorders=\"$recorders $!\"; ";
  }
  script +=
      "for i in $(seq 100); do [ \"$(pw-link -l | grep -c '|-> zp_rec_')\" -ge 4 ] && break; sleep 0.1; done; "
      "timeout 60 pw-play -P '{ node.autoconnect = false  node.name = zp_player }' " + played + " & player=$!; "
      "for i in $(seq 100); do pw-link zp_player:output_MONO zp_feed:input_MONO 2>/dev/null && break; sleep 0.1; done; "
      "wait $player; status=$?; sleep 0.5; kill -INT $recorders; wait $recorders; exit $status";
  const RunResult r = run(script);
  ASSERT_EQ(r.status, 0) << r.out;

  const std::vector<float> processed = library_result(file, RATE, ZP_RULE_PITCH, LATENCY);
  for (const Chain& c : CHAINS) {
    SCOPED_TRACE(c.source);
    // The expected stream in 16-bit units, from the first played sample on.
    std::vector<double> expected(file.size() + LATENCY, 0.0);
    for (std::size_t n = 0; n < expected.size(); ++n) {
      expected[n] = c.bypass ? (n >= LATENCY && n - LATENCY < file.size() ? file[n - LATENCY] : 0.0)
                             : processed[n] * 32768.0;
    }
    const Wav recorded = read_wav((dir.path() / c.source).string() + ".wav");
    ASSERT_EQ(recorded.channels, 1);
    const std::size_t sound = first_sound(recorded.samples);
    const std::size_t expected_sound = first_sound(expected);
    ASSERT_LT(sound, recorded.samples.size()) << "the recording is silent";
    ASSERT_GE(sound, expected_sound) << "the recording starts inside the signal";
    const std::size_t offset = sound - expected_sound;
    ASSERT_LE(offset + expected.size(), recorded.samples.size()) << "the recording stops before the signal's end";
    double worst = 0.0;
    for (std::size_t n = 0; n < expected.size(); ++n) {
      worst = std::max(worst, std::fabs(recorded.samples[offset + n] - expected[n]));
    }
    std::printf("%s: largest difference from the library's %s %.3f LSB over %zu samples\n", c.source,
                c.bypass ? "bypass" : "result", worst, expected.size());
    EXPECT_LE(worst, c.bypass ? 0.0 : 0.5);
  }
}

}  // namespace
}  // namespace zp::plugin_test

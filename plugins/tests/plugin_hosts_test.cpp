// The built plugins in the hosts people run them in: the LADSPA SDK's
// analyseplugin, lilv's lv2ls and lv2info and the LV2 validator on the
// bundle, and sox and ffmpeg processing generated 16 and 48 kHz files. Each
// processed file must be the library's float result within the host's own
// 16-bit rounding (1 LSB), aligned by the plugin's latency as that host
// handles it: sox and ffmpeg's lv2 filter keep the delay (padding and
// trimming take it out), ffmpeg's ladspa filter removes it with latency=1
// (and flushes the tail with silence).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/tests/plugin_test_support.h"

namespace zp::plugin_test {
namespace {

// The environment of every host command: the build's plugin folders, and in
// a sanitizer build the sanitizer's runtime, which an instrumented plugin
// needs loaded first in an uninstrumented host.
std::string host_env() {
  return std::string("env ") + ZP_HOST_ENV + " LADSPA_PATH=" + ZP_LADSPA_DIR + " LV2_PATH=" + ZP_LV2_DIR + " ";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AnalysePluginTest, ShowsEveryPluginAndItsPorts) {
  ZP_REQUIRE_TOOL("analyseplugin", "ladspa-sdk");
  const RunResult r = run(host_env() + "analyseplugin " + ZP_LADSPA_DIR + "/zerophase-ladspa.so");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* line : {"Plugin Label: \"zerophase_lag1\"", "Plugin Unique ID: 5918721",
                           "Plugin Label: \"zerophase_pitch\"", "Plugin Unique ID: 5918722",
                           "Environment: Normal or Hard Real-Time", "\"Input\" input, audio",
                           "\"Output\" output, audio", "\"Bypass\" input, control, toggled, default 0",
                           "\"latency\" output, control, 0 to 512",
                           "\"Noise shaping\" input, control, toggled, default 0",
                           "Plugin Label: \"zerophase_denoise\"", "Plugin Unique ID: 5918723",
                           "Plugin Label: \"zerophase_denoise_stereo\"", "Plugin Unique ID: 5918724",
                           "Plugin Label: \"zerophase_lag1_stereo\"", "Plugin Unique ID: 5918725",
                           "Plugin Label: \"zerophase_pitch_stereo\"", "Plugin Unique ID: 5918726",
                           "\"Input L\" input, audio", "\"Input R\" input, audio",
                           "\"Output L\" output, audio", "\"Output R\" output, audio",
                           "\"Attenuation limit (dB)\" input, control, 0 to 60, default 30",
                           "\"Strength\" input, control, 0 to 2, default 1"}) {
    EXPECT_TRUE(contains(r.out, line)) << "no `" << line << "` in\n" << r.out;
  }
}

TEST(Lv2InfoTest, FindsEveryPluginThroughLv2Path) {
  ZP_REQUIRE_TOOL("lv2ls", "lilv-utils");
  const RunResult list = run(host_env() + "lv2ls");
  ASSERT_EQ(list.status, 0) << list.out;
  for (const char* uri : {"urn:zerophase:denoise", "urn:zerophase:denoise-stereo", "urn:zerophase:lag1-stereo",
                          "urn:zerophase:pitch-stereo"}) {
    EXPECT_TRUE(contains(list.out, uri)) << list.out;
  }
  for (const char* uri : {"urn:zerophase:lag1", "urn:zerophase:pitch"}) {
    SCOPED_TRACE(uri);
    EXPECT_TRUE(contains(list.out, uri)) << list.out;
    const RunResult r = run(host_env() + "lv2info " + uri);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* line : {"Has latency:       yes, reported by port 3", "lv2core#hardRTCapable",
                             "lv2core#isLive", "Symbol:      in", "Symbol:      out",
                             "Symbol:      bypass", "lv2core#toggled", "Symbol:      latency",
                             "lv2core#reportsLatency", "Designation: http://lv2plug.in/ns/lv2core#latency",
                             "Symbol:      noise_shaping"}) {
      EXPECT_TRUE(contains(r.out, line)) << "no `" << line << "` in\n" << r.out;
    }
  }
}

// The denoise plugins' controls and the stereo plugins' audio ports, by the
// symbols hosts such as PipeWire's filter-chain name them with.
TEST(Lv2InfoTest, DenoiseAndStereoPortsHaveTheirSymbols) {
  ZP_REQUIRE_TOOL("lv2info", "lilv-utils");
  const struct {
    const char* uri;
    std::vector<const char*> lines;
  } cases[] = {
      {"urn:zerophase:denoise",
       {"Symbol:      in", "Symbol:      out", "Symbol:      bypass", "Symbol:      latency",
        "Symbol:      attenuation_limit", "Symbol:      strength", "Has latency:       yes, reported by port 3"}},
      {"urn:zerophase:denoise-stereo",
       {"Symbol:      in_l", "Symbol:      in_r", "Symbol:      out_l", "Symbol:      out_r",
        "Symbol:      attenuation_limit", "Has latency:       yes, reported by port 5"}},
      {"urn:zerophase:lag1-stereo",
       {"Symbol:      in_l", "Symbol:      out_r", "Symbol:      noise_shaping",
        "Has latency:       yes, reported by port 5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const RunResult r = run(host_env() + "lv2info " + c.uri);
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* line : c.lines) EXPECT_TRUE(contains(r.out, line)) << "no `" << line << "` in\n" << r.out;
  }
}

// The bundle's Turtle checked by lv2_validate against the LV2 vocabularies that
// lv2-dev installs (lv2core, port-props, ...).
TEST(Lv2ValidateTest, BundleHasNoErrors) {
  ZP_REQUIRE_TOOL("lv2_validate", "lv2-dev");
  ZP_REQUIRE_TOOL("sord_validate", "sordi");
  const std::string bundle = ZP_LV2_BUNDLE;
  const RunResult r = run("lv2_validate " + bundle + "/manifest.ttl " + bundle + "/zerophase.ttl");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Found 0 errors")) << r.out;
}

enum class Alignment {
  DELAYED,      // the host keeps the plugin's delay: output n is the result n
  COMPENSATED,  // the host drops the first 512 outputs and flushes the tail
};

struct HostCase {
  const char* name;
  const char* tool;
  const char* package;
  const char* command;  // {in}, {out} replaced; run in the plugins' environment
  Setting setting;
  Alignment alignment;
  bool bypass;  // the command switches Bypass on: the input itself, delayed
  int channels = 1;  // 2: a stereo file, its right channel right_channel(left)
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class HostTest : public ::testing::TestWithParam<std::tuple<HostCase, int>> {};

std::string with_files(std::string command, const std::string& in, const std::string& out) {
  for (const auto& [key, value] : {std::pair{std::string("{in}"), in}, std::pair{std::string("{out}"), out}}) {
    for (std::size_t at = command.find(key); at != std::string::npos; at = command.find(key)) {
      command.replace(at, key.size(), value);
    }
  }
  return command;
}

TEST_P(HostTest, OutputIsTheLibraryResultWithinOneLsb) {
  const auto& [c, rate] = GetParam();
  ZP_REQUIRE_TOOL(c.tool, c.package);
  TempDir dir;
  const std::string in = (dir.path() / "speech.wav").string();
  const std::string out = (dir.path() / "cleaned.wav").string();
  const Samples left = speech_like(rate, 1.5);
  std::vector<Samples> channels = {left};
  if (c.channels == 2) channels.push_back(right_channel(left, rate));
  Samples interleaved(left.size() * channels.size());
  for (std::size_t n = 0; n < interleaved.size(); ++n) interleaved[n] = channels[n % channels.size()][n / channels.size()];
  write_wav(in, rate, interleaved, c.channels);

  const RunResult r = run(host_env() + with_files(c.command, in, out));
  ASSERT_EQ(r.status, 0) << r.out;
  const Wav result = read_wav(out);
  EXPECT_EQ(result.rate, rate);
  EXPECT_EQ(result.channels, c.channels);
  ASSERT_EQ(result.samples.size(), interleaved.size());

  const auto latency = static_cast<std::size_t>(library_latency(rate, c.setting));
  const std::size_t shift = c.alignment == Alignment::COMPENSATED ? latency : 0;
  double worst = 0.0;
  std::size_t worst_at = 0;
  for (std::size_t channel = 0; channel < channels.size(); ++channel) {
    const Samples& input = channels[channel];
    const std::vector<float> processed = library_result(input, rate, c.setting, static_cast<int>(latency));
    for (std::size_t n = 0; n < input.size(); ++n) {
      const std::size_t k = n + shift;  // index into the library's (delayed) stream
      const double want = c.bypass ? (k >= latency && k - latency < input.size() ? input[k - latency] : 0.0)
                                   : processed[k] * 32768.0;
      const std::size_t at = n * channels.size() + channel;
      const double error = std::fabs(result.samples[at] - want);
      if (error > worst) {
        worst = error;
        worst_at = at;
      }
    }
  }
  std::printf("%s at %d Hz: largest difference %.3f LSB (sample %zu)\n", c.name, rate, worst, worst_at);
  EXPECT_LE(worst, c.bypass ? 0.0 : 1.0) << "at output sample " << worst_at;
}

// sox's -D keeps it from adding dither noise to the 16-bit output. ffmpeg
// splits filter options at ':', so the URI's colons are escaped (\:) inside
// quotes that keep the filter graph's own parser off them.
const HostCase HOST_CASES[] = {
    {"sox_ladspa_pitch", "sox", "sox", "sox -D {in} {out} ladspa zerophase-ladspa.so zerophase_pitch",
     {.rule = ZP_RULE_PITCH}, Alignment::DELAYED, false},
    {"sox_ladspa_lag1", "sox", "sox", "sox -D {in} {out} ladspa zerophase-ladspa zerophase_lag1",
     {.rule = ZP_RULE_LAG1}, Alignment::DELAYED, false},
    // The README's way to get the delay out: pad 512 samples at the end, drop
    // the first 512.
    {"sox_ladspa_pitch_aligned", "sox", "sox",
     "sox -D {in} {out} pad 0 512s ladspa zerophase-ladspa zerophase_pitch trim 512s",
     {.rule = ZP_RULE_PITCH}, Alignment::COMPENSATED, false},
    {"sox_ladspa_bypass", "sox", "sox", "sox -D {in} {out} ladspa zerophase-ladspa zerophase_pitch 1",
     {.rule = ZP_RULE_PITCH}, Alignment::DELAYED, true},
    {"ffmpeg_ladspa_lag1", "ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -hide_banner -loglevel error -i {in} "
     "-af ladspa=file=zerophase-ladspa:plugin=zerophase_lag1 -c:a pcm_s16le {out}",
     {.rule = ZP_RULE_LAG1}, Alignment::DELAYED, false},
    {"ffmpeg_ladspa_pitch_compensated", "ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -hide_banner -loglevel error -i {in} "
     "-af ladspa=file=zerophase-ladspa:plugin=zerophase_pitch:latency=1 -c:a pcm_s16le {out}",
     {.rule = ZP_RULE_PITCH}, Alignment::COMPENSATED, false},
    {"ffmpeg_lv2_lag1", "ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -hide_banner -loglevel error -i {in} "
     "-af \"lv2=p='urn\\:zerophase\\:lag1'\" -c:a pcm_s16le {out}",
     {.rule = ZP_RULE_LAG1}, Alignment::DELAYED, false},
    {"ffmpeg_lv2_pitch", "ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -hide_banner -loglevel error -i {in} "
     "-af \"lv2=p='urn\\:zerophase\\:pitch'\" -c:a pcm_s16le {out}",
     {.rule = ZP_RULE_PITCH}, Alignment::DELAYED, false},
    {"ffmpeg_lv2_pitch_aligned", "ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -hide_banner -loglevel error -i {in} "
     "-af \"apad=pad_len=512,lv2=p='urn\\:zerophase\\:pitch',atrim=start_sample=512\" -c:a pcm_s16le {out}",
     {.rule = ZP_RULE_PITCH}, Alignment::COMPENSATED, false},
    {"ffmpeg_lv2_bypass", "ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -hide_banner -loglevel error -i {in} "
     "-af \"lv2=p='urn\\:zerophase\\:lag1':c=bypass=1\" -c:a pcm_s16le {out}",
     {.rule = ZP_RULE_LAG1}, Alignment::DELAYED, true},
    // The denoise plugin with its controls, and the stereo plugins on
    // stereo files: each channel the library's result.
    // sox takes a value for every control port, the latency output too.
    {"sox_ladspa_denoise", "sox", "sox", "sox -D {in} {out} ladspa zerophase-ladspa zerophase_denoise 0 0 12 1.5",
     {.mode = ZP_MODE_DENOISE, .attenuation_limit_db = 12, .strength = 1.5}, Alignment::DELAYED, false},
    {"ffmpeg_lv2_denoise", "ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -hide_banner -loglevel error -i {in} "
     "-af \"lv2=p='urn\\:zerophase\\:denoise':c=attenuation_limit=12|strength=1.5\" -c:a pcm_s16le {out}",
     {.mode = ZP_MODE_DENOISE, .attenuation_limit_db = 12, .strength = 1.5}, Alignment::DELAYED, false},
    {"sox_ladspa_lag1_stereo", "sox", "sox", "sox -D {in} {out} ladspa zerophase-ladspa zerophase_lag1_stereo",
     {.rule = ZP_RULE_LAG1}, Alignment::DELAYED, false, 2},
    {"sox_ladspa_denoise_stereo", "sox", "sox",
     "sox -D {in} {out} ladspa zerophase-ladspa zerophase_denoise_stereo", {.mode = ZP_MODE_DENOISE},
     Alignment::DELAYED, false, 2},
    {"ffmpeg_ladspa_pitch_stereo", "ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -hide_banner -loglevel error -i {in} "
     "-af ladspa=file=zerophase-ladspa:plugin=zerophase_pitch_stereo:latency=1 -c:a pcm_s16le {out}",
     {.rule = ZP_RULE_PITCH}, Alignment::COMPENSATED, false, 2},
    {"ffmpeg_lv2_lag1_stereo", "ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -hide_banner -loglevel error -i {in} "
     "-af \"lv2=p='urn\\:zerophase\\:lag1-stereo'\" -c:a pcm_s16le {out}",
     {.rule = ZP_RULE_LAG1}, Alignment::DELAYED, false, 2},
    {"ffmpeg_lv2_denoise_stereo_bypass", "ffmpeg", "ffmpeg",
     "ffmpeg -nostdin -hide_banner -loglevel error -i {in} "
     "-af \"lv2=p='urn\\:zerophase\\:denoise-stereo':c=bypass=1\" -c:a pcm_s16le {out}",
     {.mode = ZP_MODE_DENOISE}, Alignment::DELAYED, true, 2},
};

INSTANTIATE_TEST_SUITE_P(Hosts, HostTest,
                         ::testing::Combine(::testing::ValuesIn(HOST_CASES), ::testing::Values(16000, 48000)),
                         [](const ::testing::TestParamInfo<HostTest::ParamType>& p) {
                           return std::string(std::get<0>(p.param).name) + "_" +
                                  std::to_string(std::get<1>(p.param)) + "Hz";
                         });

}  // namespace
}  // namespace zp::plugin_test

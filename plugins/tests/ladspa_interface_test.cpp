// The built zerophase-ladspa.so driven through its descriptors, as a host
// does: dlopen, ladspa_descriptor, instantiate, connect, activate, run. The
// output must not depend on the block size or on in-place buffers, must be
// the library's float result, the Bypass toggle must give the input exactly
// with the same delay while the engine keeps running (past the crossfade), and run must not
// allocate. This executable replaces operator new to count allocations.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ladspa.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plugins/tests/plugin_test_support.h"
#include "tools/allocation_counter.h"

namespace zp::plugin_test {
namespace {

constexpr unsigned long PORT_INPUT = 0;
constexpr unsigned long PORT_OUTPUT = 1;
constexpr unsigned long PORT_BYPASS = 2;
constexpr unsigned long PORT_LATENCY = 3;
constexpr unsigned long PORT_NOISE_SHAPING = 4;

// The object, loaded once for the whole executable.
const LADSPA_Descriptor* find_descriptor(const std::string& label) {
  static void* object = dlopen(ZP_LADSPA_OBJECT, RTLD_NOW | RTLD_LOCAL);
  if (object == nullptr) {
    ADD_FAILURE() << "dlopen " << ZP_LADSPA_OBJECT << ": " << dlerror();
    return nullptr;
  }
  auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(object, "ladspa_descriptor"));
  if (entry == nullptr) {
    ADD_FAILURE() << "no ladspa_descriptor";
    return nullptr;
  }
  for (unsigned long i = 0; const LADSPA_Descriptor* d = entry(i); ++i) {
    if (label == d->Label) return d;
  }
  ADD_FAILURE() << "no plugin labelled " << label;
  return nullptr;
}

// The processor a mono plugin runs.
Setting setting_of(const std::string& label) {
  if (label == "zerophase_pitch") return {.rule = ZP_RULE_PITCH};
  if (label == "zerophase_denoise") return {.mode = ZP_MODE_DENOISE};
  return {};
}
zp_rule rule_of(const std::string& label) { return setting_of(label).rule; }

// What zp_latency says for a plugin's processor.
float latency_of(const std::string& label, unsigned long rate) {
  const Setting s = setting_of(label);
  zp_processor* p = zp_create_with(static_cast<int>(rate), s.rule, s.mode, nullptr);
  const int latency = zp_latency(p);
  zp_destroy(p);
  return static_cast<float>(latency);
}

// One instance with its control values, as a host keeps them.
struct Host {
  Host(const LADSPA_Descriptor* d, unsigned long rate) : descriptor(d), handle(d->instantiate(d, rate)) {
    if (handle == nullptr) return;
    descriptor->connect_port(handle, PORT_BYPASS, &bypass);
    descriptor->connect_port(handle, PORT_LATENCY, &latency);
    if (d->PortCount == 6) {  // the denoise plugin: Attenuation limit (dB), Strength
      descriptor->connect_port(handle, 4, &attenuation_limit);
      descriptor->connect_port(handle, 5, &strength);
    } else {
      descriptor->connect_port(handle, PORT_NOISE_SHAPING, &noise_shaping);
    }
    descriptor->activate(handle);
  }
  ~Host() {
    if (handle != nullptr) descriptor->cleanup(handle);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs [begin, end) of in into out in blocks of `block` samples.
  void run(const float* in, float* out, std::size_t begin, std::size_t end, std::size_t block) {
    for (std::size_t n = begin; n < end; n += block) {
      const std::size_t count = std::min(block, end - n);
      descriptor->connect_port(handle, PORT_INPUT, const_cast<float*>(in + n));
      descriptor->connect_port(handle, PORT_OUTPUT, out + n);
      descriptor->run(handle, count);
    }
  }

  const LADSPA_Descriptor* descriptor;
  LADSPA_Handle handle;
  LADSPA_Data bypass = 0.0f;
  LADSPA_Data latency = -1.0f;
  LADSPA_Data noise_shaping = 0.0f;
  LADSPA_Data attenuation_limit = static_cast<LADSPA_Data>(ZP_DEFAULT_ATTENUATION_LIMIT_DB);
  LADSPA_Data strength = static_cast<LADSPA_Data>(ZP_DEFAULT_STRENGTH);
};

std::vector<float> as_float(const Samples& s) {
  std::vector<float> x(s.size());
  for (std::size_t n = 0; n < s.size(); ++n) x[n] = static_cast<float>(s[n] / 32768.0);
  return x;
}

struct BlockCase {
  const char* label;
  unsigned long rate;
  std::size_t block;  // samples per run call
  bool in_place;      // the input and output ports on the same buffer
};

void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.label << " at " << c.rate << " Hz in blocks of " << c.block << (c.in_place ? ", in place" : "");
}

class BlockSizeTest : public ::testing::TestWithParam<BlockCase> {};

// Every block size, in place or not, gives the library's result bit for bit,
// and so the same output as every other block size.
TEST_P(BlockSizeTest, OutputIsTheLibraryResultWhateverTheBlocks) {
  const BlockCase c = GetParam();
  const LADSPA_Descriptor* d = find_descriptor(c.label);
  ASSERT_NE(d, nullptr);
  const Samples input = speech_like(static_cast<int>(c.rate), 0.75);
  const std::vector<float> expected = library_result(input, static_cast<int>(c.rate), setting_of(c.label), 0);
  std::vector<float> in = as_float(input);
  std::vector<float> out(in.size(), 99.0f);
  Host host(d, c.rate);
  ASSERT_NE(host.handle, nullptr);
  if (c.in_place) {
    host.run(in.data(), in.data(), 0, in.size(), c.block);
    out = in;
  } else {
    host.run(in.data(), out.data(), 0, in.size(), c.block);
  }
  EXPECT_EQ(host.latency, latency_of(c.label, c.rate));
  std::size_t differing = 0;
  for (std::size_t n = 0; n < out.size(); ++n) differing += out[n] != expected[n] ? 1 : 0;
  EXPECT_EQ(differing, 0U) << "of " << out.size() << " samples";
}

std::vector<BlockCase> block_cases() {
  std::vector<BlockCase> cases;
  for (const char* label : {"zerophase_lag1", "zerophase_pitch", "zerophase_denoise"}) {
    for (const std::size_t block : {1, 64, 100, 256, 1000, 4096}) {
      cases.push_back({label, 16000, block, false});
    }
    cases.push_back({label, 48000, 100, false});
    cases.push_back({label, 16000, 1000, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockSizeTest, ::testing::ValuesIn(block_cases()),
                         [](const ::testing::TestParamInfo<BlockCase>& p) {
                           return std::string(p.param.label) + "_" + std::to_string(p.param.rate) +
                                  "Hz_" + std::to_string(p.param.block) +
                                  (p.param.in_place ? "_in_place" : "");
                         });

// Bypass on for a stretch in the middle: there the output is the input of
// 512 samples earlier exactly; before and after it is the result of a run
// that never switched, because the engine kept running underneath; the
// library's crossfade joins them.
TEST(BypassTest, SwitchingKeepsTheStreamAligned) {
  for (const char* label : {"zerophase_lag1", "zerophase_pitch"}) {
    SCOPED_TRACE(label);
    const LADSPA_Descriptor* d = find_descriptor(label);
    ASSERT_NE(d, nullptr);
    const Samples input = speech_like(16000, 1.0);
    const std::vector<float> processed = library_result(input, 16000, rule_of(label), 0);
    const std::vector<float> in = as_float(input);
    std::vector<float> out(in.size());
    Host host(d, 16000);
    ASSERT_NE(host.handle, nullptr);
    const std::size_t on = 3000;
    const std::size_t off = 9100;
    host.run(in.data(), out.data(), 0, on, 100);
    host.bypass = 1.0f;
    host.run(in.data(), out.data(), on, off, 100);
    host.bypass = 0.0f;
    host.run(in.data(), out.data(), off, in.size(), 100);
    // Past the crossfade after each switch, each stream exactly.
    const std::size_t fade = 5 * 16;  // 5 ms
    for (std::size_t n = 0; n < out.size(); ++n) {
      if ((n >= on && n < on + fade) || (n >= off && n < off + fade)) continue;
      const bool bypassed = n >= on && n < off;
      const float want = bypassed ? in[n - 512] : processed[n];
      ASSERT_EQ(out[n], want) << "sample " << n << (bypassed ? " (bypass)" : "");
    }
    // In the fades, the library's result with the same switches.
    zp_processor* p = zp_create(16000, rule_of(label));
    std::vector<float> library(in.size());
    zp_process_float(p, in.data(), library.data(), on);
    zp_set_bypass(p, 1);
    zp_process_float(p, in.data() + on, library.data() + on, off - on);
    zp_set_bypass(p, 0);
    zp_process_float(p, in.data() + off, library.data() + off, in.size() - off);
    zp_destroy(p);
    EXPECT_EQ(out, library);
    // The processing is no pass-through, or the comparison above proves nothing.
    double moved = 0.0;
    for (std::size_t n = 512; n < in.size(); ++n) moved = std::max(moved, std::fabs(static_cast<double>(processed[n] - in[n - 512])));
    EXPECT_GT(moved * 32768.0, 100.0);
  }
}

// Noise shaping on from the start is the library's noise shaping, in any
// blocks; activate turns it off until the port is read again, so a second
// pass after activate equals the first.
TEST(NoiseShapingTest, PortOnGivesTheLibrarysNoiseShaping) {
  for (const char* label : {"zerophase_lag1", "zerophase_pitch"}) {
    SCOPED_TRACE(label);
    const LADSPA_Descriptor* d = find_descriptor(label);
    ASSERT_NE(d, nullptr);
    const Samples input = speech_like(16000, 4.0);
    const std::vector<float> shaped = library_result(input, 16000, rule_of(label), 0, true);
    EXPECT_NE(shaped, library_result(input, 16000, rule_of(label), 0));
    const std::vector<float> in = as_float(input);
    Host host(d, 16000);
    ASSERT_NE(host.handle, nullptr);
    host.noise_shaping = 1.0f;
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<float> out(in.size());
      host.run(in.data(), out.data(), 0, in.size(), 333);
      EXPECT_EQ(out, shaped) << "pass " << pass;
      d->activate(host.handle);
    }
  }
}

// activate starts over: a second pass after activate equals the first.
TEST(ActivateTest, ActivateStartsFromSilence) {
  const LADSPA_Descriptor* d = find_descriptor("zerophase_pitch");
  ASSERT_NE(d, nullptr);
  const std::vector<float> in = as_float(speech_like(16000, 0.5));
  std::vector<float> first(in.size());
  std::vector<float> second(in.size());
  Host host(d, 16000);
  ASSERT_NE(host.handle, nullptr);
  host.run(in.data(), first.data(), 0, in.size(), 64);
  d->activate(host.handle);
  host.run(in.data(), second.data(), 0, in.size(), 64);
  EXPECT_EQ(first, second);
}

// A stereo plugin and its mono twin: each channel is what the mono plugin
// makes of it, bit for bit, with the same controls at the same samples
// (Bypass switched on and off mid-run, the denoise controls set), whether the
// outputs have buffers of their own, share their input's, or the other
// channel's input's. The ports: Input L, Input R, Output L, Output R, then
// the mono plugin's controls from Bypass on.
TEST(StereoTest, EachChannelIsTheMonoPluginsResultInStep) {
  enum class Buffers { separate, in_place, crossed };
  const struct {
    const char* stereo;
    const char* mono;
  } pairs[] = {{"zerophase_lag1_stereo", "zerophase_lag1"},
               {"zerophase_pitch_stereo", "zerophase_pitch"},
               {"zerophase_denoise_stereo", "zerophase_denoise"}};
  const Samples left = speech_like(16000, 1.0);
  const Samples right = right_channel(left, 16000);
  for (const auto& pair : pairs) {
    for (const Buffers buffers : {Buffers::separate, Buffers::in_place, Buffers::crossed}) {
      SCOPED_TRACE(std::string(pair.stereo) + " buffers " + std::to_string(static_cast<int>(buffers)));
      const LADSPA_Descriptor* stereo = find_descriptor(pair.stereo);
      const LADSPA_Descriptor* mono = find_descriptor(pair.mono);
      ASSERT_NE(stereo, nullptr);
      ASSERT_NE(mono, nullptr);
      ASSERT_EQ(stereo->PortCount, mono->PortCount + 2);
      const bool denoise = std::string(pair.mono) == "zerophase_denoise";
      // The controls, as the mono plugin numbers them (Bypass is port 2).
      std::vector<LADSPA_Data> controls(mono->PortCount, 0.0f);
      if (denoise) {
        controls[4] = 12.0f;  // Attenuation limit (dB)
        controls[5] = 1.5f;   // Strength
      }
      // The mono plugin on each channel, in the same blocks.
      std::vector<std::vector<float>> expected;
      for (const Samples* channel : {&left, &right}) {
        std::vector<float> in = as_float(*channel);
        std::vector<float> out(in.size());
        LADSPA_Handle h = mono->instantiate(mono, 16000);
        ASSERT_NE(h, nullptr);
        for (unsigned long port = 2; port < mono->PortCount; ++port) mono->connect_port(h, port, &controls[port]);
        mono->activate(h);
        for (std::size_t n = 0; n < in.size(); n += 300) {
          controls[2] = n >= 4800 && n < 9000 ? 1.0f : 0.0f;
          mono->connect_port(h, 0, in.data() + n);
          mono->connect_port(h, 1, out.data() + n);
          mono->run(h, std::min<std::size_t>(300, in.size() - n));
        }
        mono->cleanup(h);
        expected.push_back(out);
      }
      EXPECT_NE(expected[0], expected[1]);
      // The stereo plugin, its controls on the ports after the four audio ones.
      std::array<std::vector<float>, 2> in = {as_float(left), as_float(right)};
      std::array<std::vector<float>, 2> own_out = {std::vector<float>(left.size()), std::vector<float>(left.size())};
      LADSPA_Handle h = stereo->instantiate(stereo, 16000);
      ASSERT_NE(h, nullptr);
      for (unsigned long port = 2; port < mono->PortCount; ++port) stereo->connect_port(h, port + 2, &controls[port]);
      stereo->activate(h);
      for (std::size_t n = 0; n < left.size(); n += 300) {
        controls[2] = n >= 4800 && n < 9000 ? 1.0f : 0.0f;
        for (unsigned long c = 0; c < 2; ++c) {
          float* out = buffers == Buffers::separate ? own_out[c].data() + n
                       : buffers == Buffers::in_place ? in[c].data() + n
                                                      : in[1 - c].data() + n;
          stereo->connect_port(h, c, in[c].data() + n);
          stereo->connect_port(h, 2 + c, out);
        }
        stereo->run(h, std::min<std::size_t>(300, left.size() - n));
      }
      stereo->cleanup(h);
      const auto& got = buffers == Buffers::separate ? own_out : in;
      const std::size_t left_at = buffers == Buffers::crossed ? 1 : 0;
      EXPECT_EQ(got[left_at], expected[0]) << "left";
      EXPECT_EQ(got[1 - left_at], expected[1]) << "right";
    }
  }
}

// The denoise plugin's controls reach its processor: its output is the
// library's with the same limit and strength.
TEST(DenoiseTest, ControlsAreTheLibrarysSettings) {
  const LADSPA_Descriptor* d = find_descriptor("zerophase_denoise");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->PortCount, 6u);
  EXPECT_STREQ(d->PortNames[4], "Attenuation limit (dB)");
  EXPECT_STREQ(d->PortNames[5], "Strength");
  const Samples input = speech_like(16000, 0.75);
  const std::vector<float> in = as_float(input);
  for (const auto& [limit, strength] : {std::pair{12.0f, 1.5f}, std::pair{0.0f, 0.0f}, std::pair{100.0f, 2.0f}}) {
    Host host(d, 16000);
    ASSERT_NE(host.handle, nullptr);
    host.attenuation_limit = limit;
    host.strength = strength;
    std::vector<float> out(in.size());
    host.run(in.data(), out.data(), 0, in.size(), 256);
    EXPECT_EQ(out, library_result(input, 16000,
                                  Setting{.mode = ZP_MODE_DENOISE, .attenuation_limit_db = limit, .strength = strength}, 0))
        << limit << " dB, strength " << strength;
  }
}

// Real time: after instantiate, running (any size, both modes, a zero-length
// block) and activating again allocate nothing. The latency is reported by a
// zero-length run too.
TEST(RealTimeTest, RunAllocatesNothing) {
  for (const char* label : {"zerophase_lag1", "zerophase_pitch", "zerophase_denoise"}) {
    SCOPED_TRACE(label);
    const LADSPA_Descriptor* d = find_descriptor(label);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(LADSPA_IS_HARD_RT_CAPABLE(d->Properties));
    const std::vector<float> in = as_float(speech_like(48000, 0.25));
    std::vector<float> out(in.size());
    Host host(d, 48000);
    ASSERT_NE(host.handle, nullptr);
    const float latency = latency_of(label, 48000);
    const std::size_t before = zp::testing::allocation_count();
    d->connect_port(host.handle, PORT_INPUT, const_cast<float*>(in.data()));
    d->connect_port(host.handle, PORT_OUTPUT, out.data());
    d->run(host.handle, 0);
    EXPECT_EQ(host.latency, latency);
    host.run(in.data(), out.data(), 0, in.size() / 2, 333);
    host.bypass = 1.0f;
    host.run(in.data(), out.data(), in.size() / 2, in.size(), 4096);
    d->activate(host.handle);
    EXPECT_EQ(zp::testing::allocation_count(), before);
  }
}

// Rates the library does not take are refused at instantiate, not in run.
TEST(InstantiateTest, RefusesRatesOutsideTheLibraryRange) {
  for (const char* label : {"zerophase_lag1", "zerophase_pitch", "zerophase_denoise", "zerophase_lag1_stereo",
                            "zerophase_pitch_stereo", "zerophase_denoise_stereo"}) {
    const LADSPA_Descriptor* d = find_descriptor(label);
    ASSERT_NE(d, nullptr);
    for (const unsigned long rate : {0UL, 999UL, 768001UL}) {
      LADSPA_Handle h = d->instantiate(d, rate);
      EXPECT_EQ(h, nullptr) << label << " at " << rate << " Hz";
      if (h != nullptr) d->cleanup(h);
    }
    for (const unsigned long rate : {1000UL, 44100UL, 768000UL}) {
      LADSPA_Handle h = d->instantiate(d, rate);
      EXPECT_NE(h, nullptr) << label << " at " << rate << " Hz";
      if (h != nullptr) d->cleanup(h);
    }
  }
}

}  // namespace
}  // namespace zp::plugin_test

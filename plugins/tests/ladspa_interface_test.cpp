// The built zerophase-ladspa.so driven through its descriptors, as a host
// does: dlopen, ladspa_descriptor, instantiate, connect, activate, run. The
// output must not depend on the block size or on in-place buffers, must be
// the library's float result, the Bypass toggle must give the input exactly
// with the same delay while the engine keeps running (past the crossfade), and run must not
// allocate. This executable replaces operator new to count allocations.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ladspa.h>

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

zp_rule rule_of(const std::string& label) { return label == "zerophase_pitch" ? ZP_RULE_PITCH : ZP_RULE_LAG1; }

// One instance with its control values, as a host keeps them.
struct Host {
  Host(const LADSPA_Descriptor* d, unsigned long rate) : descriptor(d), handle(d->instantiate(d, rate)) {
    if (handle == nullptr) return;
    descriptor->connect_port(handle, PORT_BYPASS, &bypass);
    descriptor->connect_port(handle, PORT_LATENCY, &latency);
    descriptor->connect_port(handle, PORT_NOISE_SHAPING, &noise_shaping);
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
  const std::vector<float> expected = library_result(input, static_cast<int>(c.rate), rule_of(c.label), 0);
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
  EXPECT_EQ(host.latency, 512.0f);
  std::size_t differing = 0;
  for (std::size_t n = 0; n < out.size(); ++n) differing += out[n] != expected[n] ? 1 : 0;
  EXPECT_EQ(differing, 0U) << "of " << out.size() << " samples";
}

std::vector<BlockCase> block_cases() {
  std::vector<BlockCase> cases;
  for (const char* label : {"zerophase_lag1", "zerophase_pitch"}) {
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

// Real time: after instantiate, running (any size, both modes, a zero-length
// block) and activating again allocate nothing. The latency is reported by a
// zero-length run too.
TEST(RealTimeTest, RunAllocatesNothing) {
  for (const char* label : {"zerophase_lag1", "zerophase_pitch"}) {
    SCOPED_TRACE(label);
    const LADSPA_Descriptor* d = find_descriptor(label);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(LADSPA_IS_HARD_RT_CAPABLE(d->Properties));
    const std::vector<float> in = as_float(speech_like(48000, 0.25));
    std::vector<float> out(in.size());
    Host host(d, 48000);
    ASSERT_NE(host.handle, nullptr);
    const std::size_t before = zp::testing::allocation_count();
    d->connect_port(host.handle, PORT_INPUT, const_cast<float*>(in.data()));
    d->connect_port(host.handle, PORT_OUTPUT, out.data());
    d->run(host.handle, 0);
    EXPECT_EQ(host.latency, 512.0f);
    host.run(in.data(), out.data(), 0, in.size() / 2, 333);
    host.bypass = 1.0f;
    host.run(in.data(), out.data(), in.size() / 2, in.size(), 4096);
    d->activate(host.handle);
    EXPECT_EQ(zp::testing::allocation_count(), before);
  }
}

// Rates the library does not take are refused at instantiate, not in run.
TEST(InstantiateTest, RefusesRatesOutsideTheLibraryRange) {
  for (const char* label : {"zerophase_lag1", "zerophase_pitch"}) {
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

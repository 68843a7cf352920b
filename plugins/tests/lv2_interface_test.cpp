// The bundle's zerophase.so driven through lv2_descriptor, as lilv does once
// it has read the .ttl: the URIs the code answers to are the ones in the
// bundle, a zero-length run reports the latency (how LV2 hosts ask for it),
// and the output is the library's result in any blocks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugins/tests/plugin_test_support.h"

namespace zp::plugin_test {
namespace {

// The object is loaded on the first call and stays open, so a returned descriptor remains valid
// for the whole run. A failure is recorded here without ending the test, and the null result
// leaves the caller to stop before using it.
const LV2_Descriptor* find_lv2(const std::string& uri) {
  static void* object = dlopen(ZP_LV2_BUNDLE "/zerophase.so", RTLD_NOW | RTLD_LOCAL);
  if (object == nullptr) {
    ADD_FAILURE() << "dlopen: " << dlerror();
    return nullptr;
  }
  auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(object, "lv2_descriptor"));
  if (entry == nullptr) {
    ADD_FAILURE() << "no lv2_descriptor";
    return nullptr;
  }
  // The entry point returns null past its last plugin, which ends the search.
  for (uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i) {
    if (uri == d->URI) return d;
  }
  ADD_FAILURE() << "the object has no plugin " << uri;
  return nullptr;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(Lv2InterfaceTest, EveryUriOfTheBundleIsInTheObject) {
  const std::string manifest = read_text(ZP_LV2_BUNDLE "/manifest.ttl");
  for (const char* uri : {"urn:zerophase:lag1", "urn:zerophase:pitch", "urn:zerophase:denoise",
                          "urn:zerophase:denoise-stereo", "urn:zerophase:lag1-stereo",
                          "urn:zerophase:pitch-stereo"}) {
    // The closing bracket matters: without it, urn:zerophase:lag1 would also be found inside
    // urn:zerophase:lag1-stereo.
    EXPECT_NE(manifest.find(std::string("<") + uri + ">"), std::string::npos) << uri;
    EXPECT_NE(find_lv2(uri), nullptr) << uri;
  }
}

TEST(Lv2InterfaceTest, ReportsLatencyAndProcessesLikeTheLibrary) {
  for (const auto& [uri, setting] : {std::pair{"urn:zerophase:lag1", Setting{.rule = ZP_RULE_LAG1}},
                                     std::pair{"urn:zerophase:pitch", Setting{.rule = ZP_RULE_PITCH}},
                                     std::pair{"urn:zerophase:denoise", Setting{.mode = ZP_MODE_DENOISE}}}) {
    SCOPED_TRACE(uri);
    const LV2_Descriptor* d = find_lv2(uri);
    ASSERT_NE(d, nullptr);
    // LV2 feature lists end with a null pointer, so this one is empty.
    const LV2_Feature* const no_features[] = {nullptr};
    LV2_Handle h = d->instantiate(d, 48000.0, ZP_LV2_BUNDLE, no_features);
    ASSERT_NE(h, nullptr);
    const Samples input = speech_like(48000, 0.5);
    std::vector<float> in(input.size());
    // 16-bit units to float full scale: 16384 becomes 0.5.
    for (std::size_t n = 0; n < in.size(); ++n) in[n] = static_cast<float>(input[n] / 32768.0);
    std::vector<float> out(in.size());
    float bypass = 0.0f;
    // No latency is negative, so a run that leaves the port unwritten fails the comparison below.
    float latency = -1.0f;
    d->connect_port(h, 2, &bypass);
    d->connect_port(h, 3, &latency);
    d->activate(h);
    d->connect_port(h, 0, in.data());
    d->connect_port(h, 1, out.data());
    d->run(h, 0);
    zp_processor* p = zp_create_with(48000, setting.rule, setting.mode, nullptr);
    EXPECT_EQ(latency, static_cast<float>(zp_latency(p)));
    zp_destroy(p);
    // The control ports stay connected while the audio ports move with each block. The last block
    // is shorter: 24000 samples would give 30 blocks of 777 and one of 690.
    for (std::size_t n = 0; n < in.size(); n += 777) {
      const auto count = static_cast<uint32_t>(std::min<std::size_t>(777, in.size() - n));
      d->connect_port(h, 0, in.data() + n);
      d->connect_port(h, 1, out.data() + n);
      d->run(h, count);
    }
    // Exact equality, with no tolerance, so block edges must leave no trace. The lengths must
    // match too, hence 0 extra samples after the input.
    EXPECT_EQ(out, library_result(input, 48000, setting, 0));
    d->cleanup(h);
  }
}

}  // namespace
}  // namespace zp::plugin_test

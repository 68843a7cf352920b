// The LV2 entry point: the plugins <base>lag1 (the adjacent-lag origin rule),
// <base>pitch (the pitch-period rule, its lag range from the host's sample
// rate), <base>denoise (the denoise mode) and the -stereo variant of each,
// over one plugin instance each. Their ports and properties are described
// in zerophase.ttl; this file only has the code.
#include <lv2/core/lv2.h>

#include <iterator>

#include "plugins/plugin_instance.h"

namespace {

using zp::plugin::Instance;
using zp::plugin::PluginType;

Instance* instance_of(LV2_Handle handle) { return static_cast<Instance*>(handle); }

template <const PluginType& TYPE>
LV2_Handle instantiate(const LV2_Descriptor*, double sample_rate, const char*, const LV2_Feature* const*) {
  return zp::plugin::instance_create(sample_rate, TYPE);
}

void connect_port(LV2_Handle handle, uint32_t port, void* data) {
  zp::plugin::instance_connect(instance_of(handle), port, data);
}

void activate(LV2_Handle handle) { zp::plugin::instance_activate(instance_of(handle)); }

void run(LV2_Handle handle, uint32_t count) { zp::plugin::instance_run(instance_of(handle), count); }

void cleanup(LV2_Handle handle) { zp::plugin::instance_destroy(instance_of(handle)); }

const void* extension_data(const char*) { return nullptr; }

template <const PluginType& TYPE>
constexpr LV2_Descriptor make_descriptor(const char* uri) {
  return {uri, instantiate<TYPE>, connect_port, activate, run, nullptr, cleanup, extension_data};
}

// ZP_LV2_URI_BASE comes from the build, which writes the same URIs into the .ttl.
const LV2_Descriptor DESCRIPTORS[] = {
    make_descriptor<zp::plugin::LAG1>(ZP_LV2_URI_BASE "lag1"),
    make_descriptor<zp::plugin::PITCH>(ZP_LV2_URI_BASE "pitch"),
    make_descriptor<zp::plugin::DENOISE>(ZP_LV2_URI_BASE "denoise"),
    make_descriptor<zp::plugin::DENOISE_STEREO>(ZP_LV2_URI_BASE "denoise-stereo"),
    make_descriptor<zp::plugin::LAG1_STEREO>(ZP_LV2_URI_BASE "lag1-stereo"),
    make_descriptor<zp::plugin::PITCH_STEREO>(ZP_LV2_URI_BASE "pitch-stereo"),
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < std::size(DESCRIPTORS) ? &DESCRIPTORS[index] : nullptr;
}

// The LV2 entry point: the plugins urn:zerophase:lag1 (the adjacent-lag
// origin rule) and urn:zerophase:pitch (the pitch-period rule, its lag range
// from the host's sample rate) over one plugin instance each. Their ports and
// properties are described in zerophase.ttl; this file only has the code.
#include <lv2/core/lv2.h>

#include "plugins/plugin_instance.h"

namespace {

using zp::plugin::Instance;

Instance* instance_of(LV2_Handle handle) { return static_cast<Instance*>(handle); }

LV2_Handle instantiate_lag1(const LV2_Descriptor*, double sample_rate, const char*,
                            const LV2_Feature* const*) {
  return zp::plugin::instance_create(sample_rate, ZP_RULE_LAG1);
}

LV2_Handle instantiate_pitch(const LV2_Descriptor*, double sample_rate, const char*,
                             const LV2_Feature* const*) {
  return zp::plugin::instance_create(sample_rate, ZP_RULE_PITCH);
}

void connect_port(LV2_Handle handle, uint32_t port, void* data) {
  zp::plugin::instance_connect(instance_of(handle), port, data);
}

void activate(LV2_Handle handle) { zp::plugin::instance_activate(instance_of(handle)); }

void run(LV2_Handle handle, uint32_t count) { zp::plugin::instance_run(instance_of(handle), count); }

void cleanup(LV2_Handle handle) { zp::plugin::instance_destroy(instance_of(handle)); }

const void* extension_data(const char*) { return nullptr; }

// ZP_LV2_URI_BASE comes from the build, which writes the same URIs into the .ttl.
const LV2_Descriptor LAG1 = {ZP_LV2_URI_BASE "lag1", instantiate_lag1, connect_port, activate, run,
                             nullptr, cleanup, extension_data};
const LV2_Descriptor PITCH = {ZP_LV2_URI_BASE "pitch", instantiate_pitch, connect_port, activate, run,
                              nullptr, cleanup, extension_data};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  switch (index) {
    case 0: return &LAG1;
    case 1: return &PITCH;
    default: return nullptr;
  }
}

// The LADSPA entry point: two plugin types in one object, zerophase_lag1 (the
// adjacent-lag origin rule) and zerophase_pitch (the pitch-period rule, its
// lag range from the host's sample rate), each a mono in, a mono out, a
// toggled Bypass, a latency report and a toggled Noise shaping over one
// plugin instance.
#include <ladspa.h>

#include "plugins/plugin_instance.h"

namespace {

using zp::plugin::Instance;

// Unique IDs, below the 0x1000000 that hosts may assume: 0x5A50 is "ZP".
constexpr unsigned long LAG1_ID = 0x5A5001;   // 5918721
constexpr unsigned long PITCH_ID = 0x5A5002;  // 5918722

constexpr LADSPA_PortDescriptor PORT_DESCRIPTORS[zp::plugin::PORT_COUNT] = {
    LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,
    LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
    LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL,
    LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL,
    LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL,
};

// "latency" in lower case is the name hosts look for when they compensate.
const char* const PORT_NAMES[zp::plugin::PORT_COUNT] = {"Input", "Output", "Bypass", "latency",
                                                        "Noise shaping"};

constexpr LADSPA_PortRangeHint PORT_HINTS[zp::plugin::PORT_COUNT] = {
    {0, 0.0f, 0.0f},
    {0, 0.0f, 0.0f},
    {LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_0, 0.0f, 0.0f},
    // A default for an output looks odd, but sox asks every control port
    // without an argument for one and refuses the plugin otherwise.
    {LADSPA_HINT_INTEGER | LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE |
         LADSPA_HINT_DEFAULT_MAXIMUM,
     0.0f, static_cast<float>(zp::plugin::LATENCY_SAMPLES)},
    {LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_0, 0.0f, 0.0f},
};

Instance* instance_of(LADSPA_Handle handle) { return static_cast<Instance*>(handle); }

LADSPA_Handle instantiate_lag1(const LADSPA_Descriptor*, unsigned long sample_rate) {
  return zp::plugin::instance_create(static_cast<double>(sample_rate), ZP_RULE_LAG1);
}

LADSPA_Handle instantiate_pitch(const LADSPA_Descriptor*, unsigned long sample_rate) {
  return zp::plugin::instance_create(static_cast<double>(sample_rate), ZP_RULE_PITCH);
}

void connect_port(LADSPA_Handle handle, unsigned long port, LADSPA_Data* data) {
  if (port < zp::plugin::PORT_COUNT) {
    zp::plugin::instance_connect(instance_of(handle), static_cast<std::uint32_t>(port), data);
  }
}

void activate(LADSPA_Handle handle) { zp::plugin::instance_activate(instance_of(handle)); }

void run(LADSPA_Handle handle, unsigned long count) {
  zp::plugin::instance_run(instance_of(handle), count);
}

void cleanup(LADSPA_Handle handle) { zp::plugin::instance_destroy(instance_of(handle)); }

constexpr LADSPA_Descriptor make_descriptor(unsigned long id, const char* label, const char* name,
                                            LADSPA_Handle (*instantiate)(const LADSPA_Descriptor*,
                                                                         unsigned long)) {
  return LADSPA_Descriptor{
      id,
      label,
      LADSPA_PROPERTY_HARD_RT_CAPABLE,
      name,
      "zerophase",
      "MIT",
      zp::plugin::PORT_COUNT,
      PORT_DESCRIPTORS,
      PORT_NAMES,
      PORT_HINTS,
      nullptr,
      instantiate,
      connect_port,
      activate,
      run,
      nullptr,  // run_adding
      nullptr,  // set_run_adding_gain
      nullptr,  // deactivate: activate resets everything
      cleanup,
  };
}

const LADSPA_Descriptor LAG1 =
    make_descriptor(LAG1_ID, "zerophase_lag1", "zerophase noise reduction (adjacent lag)", instantiate_lag1);
const LADSPA_Descriptor PITCH =
    make_descriptor(PITCH_ID, "zerophase_pitch", "zerophase noise reduction (pitch lag)", instantiate_pitch);

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(
    unsigned long index) {
  switch (index) {
    case 0: return &LAG1;
    case 1: return &PITCH;
    default: return nullptr;
  }
}

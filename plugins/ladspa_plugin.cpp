// The LADSPA entry point: six plugin types in one object, each over one
// plugin instance: zerophase_lag1 (the adjacent-lag origin rule) and
// zerophase_pitch (the pitch-period rule, its lag range from the host's
// sample rate), mono in and out with Bypass, a latency report and Noise
// shaping; zerophase_denoise (the denoise mode) with Bypass, the latency,
// Attenuation limit (dB) and Strength; and a _stereo variant of each, two
// channels in step with the ports of the mono one.
#include <ladspa.h>

#include <array>
#include <cstddef>

#include "plugins/plugin_instance.h"

namespace {

using zp::plugin::Instance;
using zp::plugin::PluginType;
using zp::plugin::Role;

// Unique IDs, below the 0x1000000 that hosts may assume: 0x5A50 is "ZP".
constexpr unsigned long LAG1_ID = 0x5A5001;            // 5918721
constexpr unsigned long PITCH_ID = 0x5A5002;           // 5918722
constexpr unsigned long DENOISE_ID = 0x5A5003;         // 5918723
constexpr unsigned long DENOISE_STEREO_ID = 0x5A5004;  // 5918724
constexpr unsigned long LAG1_STEREO_ID = 0x5A5005;     // 5918725
constexpr unsigned long PITCH_STEREO_ID = 0x5A5006;    // 5918726

// LADSPA has no default of its own for a port, only hints for a few points
// of its range: the attenuation limit's range ends at twice the default, so
// that the default is its middle (the library takes up to its own maximum).
constexpr double ATTENUATION_UPPER = 2.0 * ZP_DEFAULT_ATTENUATION_LIMIT_DB;
static_assert(ATTENUATION_UPPER <= ZP_MAX_ATTENUATION_LIMIT_DB && ZP_MIN_ATTENUATION_LIMIT_DB == 0.0);
static_assert(ZP_DEFAULT_STRENGTH == 1.0, "Strength's LADSPA default is DEFAULT_1");

constexpr std::size_t MAX_PORTS = 8;

// One plugin's port descriptors, names and hints, in index order.
struct PortTables {
  std::array<LADSPA_PortDescriptor, MAX_PORTS> descriptors{};
  std::array<const char*, MAX_PORTS> names{};
  std::array<LADSPA_PortRangeHint, MAX_PORTS> hints{};
};

constexpr const char* audio_name(Role role, std::size_t channels, std::uint8_t channel) {
  if (channels == 1) return role == Role::input ? "Input" : "Output";
  if (role == Role::input) return channel == 0 ? "Input L" : "Input R";
  return channel == 0 ? "Output L" : "Output R";
}

constexpr PortTables port_tables(const PluginType& type) {
  PortTables t;
  for (std::size_t i = 0; i < type.ports.size(); ++i) {
    const zp::plugin::Port port = type.ports[i];
    switch (port.role) {
      case Role::input:
      case Role::output:
        t.descriptors[i] = (port.role == Role::input ? LADSPA_PORT_INPUT : LADSPA_PORT_OUTPUT) | LADSPA_PORT_AUDIO;
        t.names[i] = audio_name(port.role, type.channels, port.channel);
        t.hints[i] = {0, 0.0f, 0.0f};
        break;
      case Role::bypass:
      case Role::noise_shaping:
        t.descriptors[i] = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
        t.names[i] = port.role == Role::bypass ? "Bypass" : "Noise shaping";
        t.hints[i] = {LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_0, 0.0f, 0.0f};
        break;
      case Role::latency:
        // "latency" in lower case is the name hosts look for when they
        // compensate. A default for an output looks odd, but sox asks every
        // control port without an argument for one and refuses the plugin
        // otherwise.
        t.descriptors[i] = LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL;
        t.names[i] = "latency";
        t.hints[i] = {LADSPA_HINT_INTEGER | LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE |
                          LADSPA_HINT_DEFAULT_MAXIMUM,
                      0.0f, static_cast<float>(zp::plugin::LATENCY_SAMPLES)};
        if (type.mode == ZP_MODE_DENOISE) {
          // Its delay is the processor's, which may depend on the rate.
          t.hints[i] = {LADSPA_HINT_INTEGER | LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_DEFAULT_0, 0.0f, 0.0f};
        }
        break;
      case Role::attenuation_limit:
        t.descriptors[i] = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
        t.names[i] = "Attenuation limit (dB)";
        t.hints[i] = {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_MIDDLE,
                      static_cast<float>(ZP_MIN_ATTENUATION_LIMIT_DB), static_cast<float>(ATTENUATION_UPPER)};
        break;
      case Role::strength:
        t.descriptors[i] = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
        t.names[i] = "Strength";
        t.hints[i] = {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_1,
                      static_cast<float>(ZP_MIN_STRENGTH), static_cast<float>(ZP_MAX_STRENGTH)};
        break;
    }
  }
  return t;
}

constexpr PortTables RULE_MONO_TABLES = port_tables(zp::plugin::LAG1);
constexpr PortTables RULE_STEREO_TABLES = port_tables(zp::plugin::LAG1_STEREO);
constexpr PortTables DENOISE_MONO_TABLES = port_tables(zp::plugin::DENOISE);
constexpr PortTables DENOISE_STEREO_TABLES = port_tables(zp::plugin::DENOISE_STEREO);

Instance* instance_of(LADSPA_Handle handle) { return static_cast<Instance*>(handle); }

template <const PluginType& TYPE>
LADSPA_Handle instantiate(const LADSPA_Descriptor*, unsigned long sample_rate) {
  return zp::plugin::instance_create(static_cast<double>(sample_rate), TYPE);
}

void connect_port(LADSPA_Handle handle, unsigned long port, LADSPA_Data* data) {
  if (port < MAX_PORTS) {
    zp::plugin::instance_connect(instance_of(handle), static_cast<std::uint32_t>(port), data);
  }
}

void activate(LADSPA_Handle handle) { zp::plugin::instance_activate(instance_of(handle)); }

void run(LADSPA_Handle handle, unsigned long count) {
  zp::plugin::instance_run(instance_of(handle), count);
}

void cleanup(LADSPA_Handle handle) { zp::plugin::instance_destroy(instance_of(handle)); }

template <const PluginType& TYPE>
constexpr LADSPA_Descriptor make_descriptor(unsigned long id, const char* label, const char* name,
                                            const PortTables& ports) {
  return LADSPA_Descriptor{
      id,
      label,
      LADSPA_PROPERTY_HARD_RT_CAPABLE,
      name,
      "zerophase",
      "MIT",
      TYPE.ports.size(),
      ports.descriptors.data(),
      ports.names.data(),
      ports.hints.data(),
      nullptr,
      instantiate<TYPE>,
      connect_port,
      activate,
      run,
      nullptr,  // run_adding
      nullptr,  // set_run_adding_gain
      nullptr,  // deactivate: activate resets everything
      cleanup,
  };
}

const LADSPA_Descriptor DESCRIPTORS[] = {
    make_descriptor<zp::plugin::LAG1>(LAG1_ID, "zerophase_lag1", "zerophase noise reduction (adjacent lag)",
                                      RULE_MONO_TABLES),
    make_descriptor<zp::plugin::PITCH>(PITCH_ID, "zerophase_pitch", "zerophase noise reduction (pitch lag)",
                                       RULE_MONO_TABLES),
    make_descriptor<zp::plugin::DENOISE>(DENOISE_ID, "zerophase_denoise", "zerophase noise reduction (denoise)",
                                         DENOISE_MONO_TABLES),
    make_descriptor<zp::plugin::DENOISE_STEREO>(DENOISE_STEREO_ID, "zerophase_denoise_stereo",
                                                "zerophase noise reduction (denoise, stereo)",
                                                DENOISE_STEREO_TABLES),
    make_descriptor<zp::plugin::LAG1_STEREO>(LAG1_STEREO_ID, "zerophase_lag1_stereo",
                                             "zerophase noise reduction (adjacent lag, stereo)",
                                             RULE_STEREO_TABLES),
    make_descriptor<zp::plugin::PITCH_STEREO>(PITCH_STEREO_ID, "zerophase_pitch_stereo",
                                              "zerophase noise reduction (pitch lag, stereo)",
                                              RULE_STEREO_TABLES),
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(
    unsigned long index) {
  return index < std::size(DESCRIPTORS) ? &DESCRIPTORS[index] : nullptr;
}

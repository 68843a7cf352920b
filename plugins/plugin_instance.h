// One plugin instance as the LADSPA and LV2 entry points both see it: one
// zerophase processor per channel (one or two), run in step, and the ports a
// host connects. The plugin types and their ports, in index order, are
// listed here once for both interfaces; the entry points only translate
// their interface's calls into these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "capi/processor_settings.h"

namespace zp::plugin {

inline constexpr std::size_t MAX_CHANNELS = 2;

// What a port is. Audio in [-1, 1]; the output runs the processor's latency
// behind the input. Toggles are on above zero.
enum class Role : std::uint8_t {
  input,              // audio in, of `channel`
  output,             // audio out, of `channel`
  bypass,             // toggle: the input exactly, delayed alike, with a short crossfade
  latency,            // control out: the delay in samples, for hosts that compensate
  noise_shaping,      // toggle (rule plugins): zp_set_noise_shaping; off by default
  attenuation_limit,  // dB (denoise plugins): zp_set_attenuation_limit
  strength,           // (denoise plugins): zp_set_strength
};

struct Port {
  Role role;
  std::uint8_t channel = 0;
};

// The rule plugins' ports; the mono ones are those of every earlier version.
inline constexpr Port RULE_MONO_PORTS[] = {
    {Role::input}, {Role::output}, {Role::bypass}, {Role::latency}, {Role::noise_shaping}};
inline constexpr Port RULE_STEREO_PORTS[] = {
    {Role::input, 0}, {Role::input, 1}, {Role::output, 0}, {Role::output, 1},
    {Role::bypass},   {Role::latency},  {Role::noise_shaping}};
inline constexpr Port DENOISE_MONO_PORTS[] = {
    {Role::input}, {Role::output}, {Role::bypass}, {Role::latency}, {Role::attenuation_limit},
    {Role::strength}};
inline constexpr Port DENOISE_STEREO_PORTS[] = {
    {Role::input, 0}, {Role::input, 1}, {Role::output, 0},          {Role::output, 1},
    {Role::bypass},   {Role::latency},  {Role::attenuation_limit}, {Role::strength}};

struct PluginType {
  zp_rule rule;
  zp_mode mode;
  std::size_t channels;
  std::span<const Port> ports;
};

inline constexpr PluginType LAG1{ZP_RULE_LAG1, ZP_MODE_RULE, 1, RULE_MONO_PORTS};
inline constexpr PluginType PITCH{ZP_RULE_PITCH, ZP_MODE_RULE, 1, RULE_MONO_PORTS};
inline constexpr PluginType DENOISE{ZP_RULE_LAG1, ZP_MODE_DENOISE, 1, DENOISE_MONO_PORTS};
inline constexpr PluginType LAG1_STEREO{ZP_RULE_LAG1, ZP_MODE_RULE, 2, RULE_STEREO_PORTS};
inline constexpr PluginType PITCH_STEREO{ZP_RULE_PITCH, ZP_MODE_RULE, 2, RULE_STEREO_PORTS};
inline constexpr PluginType DENOISE_STEREO{ZP_RULE_LAG1, ZP_MODE_DENOISE, 2, DENOISE_STEREO_PORTS};

// What the rule plugins' latency port reports: the processor's delay, in
// samples. ZP_LATENCY_SAMPLES comes from the build, which writes the same
// into the .ttl.
inline constexpr int LATENCY_SAMPLES = ZP_LATENCY_SAMPLES;

struct Instance {
  const PluginType* type = nullptr;
  ProcessorSettings settings;  // what every processor is set to: the ports' last values
  std::array<zp_processor*, MAX_CHANNELS> processors{};
  std::array<const float*, MAX_CHANNELS> inputs{};
  std::array<float*, MAX_CHANNELS> outputs{};
  const float* bypass = nullptr;
  float* latency = nullptr;
  const float* noise_shaping = nullptr;
  const float* attenuation_limit = nullptr;
  const float* strength = nullptr;
};

// A new instance for a host's sample rate (Hz); null for a rate the library
// does not take or when memory runs out. This is the only allocation.
Instance* instance_create(double sample_rate, const PluginType& type) noexcept;
void instance_destroy(Instance* instance) noexcept;

// Remembers where the host keeps a port's data; unknown ports are ignored.
void instance_connect(Instance* instance, std::uint32_t port, void* data) noexcept;

// Back to the state of a new instance (silence in the frames, bypass and
// noise shaping off, the denoise controls at their defaults, until the next
// run reads their ports).
void instance_activate(Instance* instance) noexcept;

// Processes count samples of every channel's connected buffers (which may be
// the same buffers, or overlap across channels) and writes the latency port.
// Every channel gets the same controls at the same sample. Real-time safe:
// no allocation, lock or I/O; any count, 0 included.
void instance_run(Instance* instance, std::size_t count) noexcept;

}  // namespace zp::plugin

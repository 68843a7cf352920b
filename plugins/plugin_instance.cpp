#include "plugins/plugin_instance.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace zp::plugin {
namespace {

// Samples of each channel copied before any is processed, so that an output
// may share its buffer with any input.
constexpr std::size_t RUN_CHUNK = 1024;

// A new processor's settings, in the type's rule and mode.
ProcessorSettings initial_settings(const PluginType& type) { return {.rule = type.rule, .mode = type.mode}; }

}  // namespace

Instance* instance_create(double sample_rate, const PluginType& type) noexcept {
  // The range check comes before the conversion, which is undefined for a
  // double outside int (and NaN fails both comparisons).
  if (!(sample_rate >= ZP_MIN_SAMPLE_RATE && sample_rate <= ZP_MAX_SAMPLE_RATE)) return nullptr;
  auto* instance = new (std::nothrow) Instance{};
  if (instance == nullptr) return nullptr;
  instance->type = &type;
  instance->settings = initial_settings(type);
  for (std::size_t c = 0; c < type.channels; ++c) {
    instance->processors[c] =
        zp_create_with(static_cast<int>(std::lround(sample_rate)), type.rule, type.mode, nullptr);
    if (instance->processors[c] == nullptr) {
      instance_destroy(instance);
      return nullptr;
    }
  }
  return instance;
}

void instance_destroy(Instance* instance) noexcept {
  if (instance == nullptr) return;
  for (zp_processor* p : instance->processors) zp_destroy(p);
  delete instance;
}

void instance_connect(Instance* instance, std::uint32_t port, void* data) noexcept {
  if (port >= instance->type->ports.size()) return;
  const Port& p = instance->type->ports[port];
  switch (p.role) {
    case Role::input: instance->inputs[p.channel] = static_cast<const float*>(data); break;
    case Role::output: instance->outputs[p.channel] = static_cast<float*>(data); break;
    case Role::bypass: instance->bypass = static_cast<const float*>(data); break;
    case Role::latency: instance->latency = static_cast<float*>(data); break;
    case Role::noise_shaping: instance->noise_shaping = static_cast<const float*>(data); break;
    case Role::attenuation_limit: instance->attenuation_limit = static_cast<const float*>(data); break;
    case Role::strength: instance->strength = static_cast<const float*>(data); break;
  }
}

void instance_activate(Instance* instance) noexcept {
  for (zp_processor* p : instance->processors) zp_reset(p);
  instance->settings = initial_settings(*instance->type);
}

void instance_run(Instance* instance, std::size_t count) noexcept {
  const std::size_t channels = std::min(instance->type->channels, MAX_CHANNELS);
  if (instance->latency != nullptr) {
    *instance->latency = static_cast<float>(zp_latency(instance->processors[0]));
  }
  // Both interfaces define a toggle as on above zero, off at or below zero;
  // a control not connected keeps its value. Setting what is already set
  // changes nothing, so this is free per run.
  ProcessorSettings& settings = instance->settings;
  settings.bypass = instance->bypass != nullptr && *instance->bypass > 0.0f;
  settings.noise_shaping = instance->noise_shaping != nullptr && *instance->noise_shaping > 0.0f;
  if (instance->attenuation_limit != nullptr) settings.attenuation_limit_db = *instance->attenuation_limit;
  if (instance->strength != nullptr) settings.strength = *instance->strength;
  for (std::size_t c = 0; c < channels; ++c) apply_settings(instance->processors[c], settings);
  for (std::size_t c = 0; c < channels; ++c) {
    if (instance->inputs[c] == nullptr || instance->outputs[c] == nullptr) return;
  }
  if (channels == 1) {
    zp_process_float(instance->processors[0], instance->inputs[0], instance->outputs[0], count);
    return;
  }
  std::array<std::array<float, RUN_CHUNK>, MAX_CHANNELS> in;
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(RUN_CHUNK, count - done);
    for (std::size_t c = 0; c < channels; ++c) std::copy_n(instance->inputs[c] + done, n, in[c].data());
    for (std::size_t c = 0; c < channels; ++c) {
      zp_process_float(instance->processors[c], in[c].data(), instance->outputs[c] + done, n);
    }
    done += n;
  }
}

}  // namespace zp::plugin

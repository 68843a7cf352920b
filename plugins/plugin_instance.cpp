#include "plugins/plugin_instance.h"

#include <cmath>
#include <new>

namespace zp::plugin {

Instance* instance_create(double sample_rate, zp_rule rule) noexcept {
  // The range check comes before the conversion, which is undefined for a
  // double outside int (and NaN fails both comparisons).
  if (!(sample_rate >= ZP_MIN_SAMPLE_RATE && sample_rate <= ZP_MAX_SAMPLE_RATE)) return nullptr;
  zp_processor* processor = zp_create(static_cast<int>(std::lround(sample_rate)), rule);
  if (processor == nullptr) return nullptr;
  auto* instance = new (std::nothrow) Instance{};
  if (instance == nullptr) {
    zp_destroy(processor);
    return nullptr;
  }
  instance->processor = processor;
  return instance;
}

void instance_destroy(Instance* instance) noexcept {
  if (instance == nullptr) return;
  zp_destroy(instance->processor);
  delete instance;
}

void instance_connect(Instance* instance, std::uint32_t port, void* data) noexcept {
  switch (port) {
    case PORT_INPUT: instance->input = static_cast<const float*>(data); break;
    case PORT_OUTPUT: instance->output = static_cast<float*>(data); break;
    case PORT_BYPASS: instance->bypass = static_cast<const float*>(data); break;
    case PORT_LATENCY: instance->latency = static_cast<float*>(data); break;
    case PORT_NOISE_SHAPING: instance->noise_shaping = static_cast<const float*>(data); break;
    default: break;
  }
}

void instance_activate(Instance* instance) noexcept { zp_reset(instance->processor); }

void instance_run(Instance* instance, std::size_t count) noexcept {
  if (instance->latency != nullptr) *instance->latency = static_cast<float>(zp_latency(instance->processor));
  // Both interfaces define a toggle as on above zero, off at or below zero.
  const bool bypass = instance->bypass != nullptr && *instance->bypass > 0.0f;
  zp_set_bypass(instance->processor, bypass ? 1 : 0);
  // Setting what is already set changes nothing, so this is free per run.
  const bool shaping = instance->noise_shaping != nullptr && *instance->noise_shaping > 0.0f;
  zp_set_noise_shaping(instance->processor, shaping ? 1 : 0);
  if (instance->input == nullptr || instance->output == nullptr) return;
  zp_process_float(instance->processor, instance->input, instance->output, count);
}

}  // namespace zp::plugin

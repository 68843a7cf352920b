// One plugin instance as the LADSPA and LV2 entry points both see it: a
// zerophase processor and the five ports a host connects (audio in, audio out,
// the Bypass toggle, the latency report, the Noise shaping toggle). It owns the processor and nothing
// else; the entry points only translate their interface's calls into these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capi/zerophase.h"

namespace zp::plugin {

// Port indices, the same in both interfaces (the .ttl and the LADSPA
// descriptors list the ports in this order).
enum Port : std::uint32_t {
  PORT_INPUT = 0,    // audio in, samples in [-1, 1]
  PORT_OUTPUT = 1,   // audio out, LATENCY_SAMPLES behind the input
  PORT_BYPASS = 2,   // control in: above 0 passes the input through, delayed alike
  PORT_LATENCY = 3,  // control out: the delay in samples, for hosts that compensate
  // control in: above 0 shapes the subtraction like the noise (zp_set_noise_shaping).
  // Off by default, so a session saved before the port existed sounds the same.
  PORT_NOISE_SHAPING = 4,
  PORT_COUNT = 5
};

// What the latency port reports: the processor's delay, in samples.
// ZP_LATENCY_SAMPLES comes from the build, which writes the same into the .ttl.
inline constexpr int LATENCY_SAMPLES = ZP_LATENCY_SAMPLES;

struct Instance {
  zp_processor* processor = nullptr;
  const float* input = nullptr;
  float* output = nullptr;
  const float* bypass = nullptr;
  float* latency = nullptr;
  const float* noise_shaping = nullptr;
};

// A new instance for a host's sample rate (Hz); null for a rate the library
// does not take or when memory runs out. This is the only allocation.
Instance* instance_create(double sample_rate, zp_rule rule) noexcept;
void instance_destroy(Instance* instance) noexcept;

// Remembers where the host keeps a port's data; unknown ports are ignored.
void instance_connect(Instance* instance, std::uint32_t port, void* data) noexcept;

// Back to the state of a new instance (silence in the frames, bypass and
// noise shaping off until the next run reads their ports).
void instance_activate(Instance* instance) noexcept;

// Processes count samples of the connected buffers (they may be the same
// buffer) and writes the latency port. Real-time safe: no allocation, lock or
// I/O; any count, 0 included.
void instance_run(Instance* instance, std::size_t count) noexcept;

}  // namespace zp::plugin

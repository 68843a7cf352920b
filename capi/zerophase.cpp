// The C API over the frame processor: the library's configuration (window
// denominator 511, pitch range rate/300..rate/100, output factor 32767, as
// the offline programs have them), the denoise mode's long suppressor frame
// at high rates (frame/long_frame_suppressor.h) after the engine, a delay
// line for bypass as long as the latency, the crossfade at each bypass
// switch (frame/crossfade.h), and the sample conversions (16-bit, float and,
// for the tool, 24-bit PCM from its bytes: pcm24_processing.h). Nothing here
// allocates after zp_create.
#include "capi/zerophase.h"
#include "capi/pcm24_processing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>

#include "frame/crossfade.h"
#include "frame/frame_processor.h"
#include "frame/long_frame_suppressor.h"
#include "frame/sample_conversion.h"
#include "spectral/kernel_dispatch.h"
#include "spectral/origin_rule.h"

namespace {

constexpr std::size_t ENGINE_LATENCY = 512;  // samples
// The most: the engine and the long suppressor frame one after the other.
constexpr std::size_t MOST_LATENCY = ENGINE_LATENCY + zp::LONG_FRAME_SIZE;
// Samples converted per engine call, at most the latency: the engine's, or
// with the long frame its hop, so that each of its hops is synthesised
// straight into the chunk.
constexpr std::size_t CHUNK = ENGINE_LATENCY;
constexpr std::size_t LONG_CHUNK = zp::LONG_FRAME_SIZE / 2;
static_assert(LONG_CHUNK <= MOST_LATENCY);
constexpr std::int32_t WINDOW_DENOMINATOR = 511;  // the window is 1 - cos(2 pi o / 511)
constexpr double OUTPUT_FACTOR = 32767.0;         // a 16-bit output sample is y x 32767

// The engine's rule for a public one: ZP_RULE_LAG1 is the engine's adjacent
// rule (the value at lag 1), ZP_RULE_PITCH the pitch rule over the periods of
// 300 Hz down to 100 Hz at the stream's rate.
zp::OriginRule origin_rule_for(zp_rule rule, std::int32_t sample_rate) {
  if (rule == ZP_RULE_PITCH) {
    return zp::OriginRule::pitch(sample_rate / zp::PITCH_LAG_BEGIN_DIVISOR,
                                 sample_rate / zp::PITCH_LAG_END_DIVISOR);
  }
  return zp::OriginRule::adjacent();
}

// The first sample of the chunk [done, done + n) of a call of `count`
// samples that is among the call's last `latency`, as an offset in the chunk
// (n when none is).
std::size_t first_kept(std::size_t done, std::size_t n, std::size_t count, std::size_t latency) {
  const std::size_t tail = count > latency ? count - latency : 0;
  return tail <= done ? 0 : std::min(n, tail - done);
}

}  // namespace

struct zp_processor {
  zp_processor(int rate, zp_rule r, zp_mode m)
      : sample_rate(rate),
        rule(origin_rule_for(r, rate)),
        mode(m),
        latency(m == ZP_MODE_DENOISE && rate >= zp::LONG_FRAME_FROM_RATE ? MOST_LATENCY : ENGINE_LATENCY),
        fade(rate, true) {
    reset();
  }

  void reset() {
    frames.emplace(WINDOW_DENOMINATOR, rule);
    // With the long frame the engine takes only clicks out.
    if (mode == ZP_MODE_DENOISE) frames->start_denoiser(sample_rate, latency > ENGINE_LATENCY);
    if (latency > ENGINE_LATENCY) long_frames.emplace(sample_rate, ENGINE_LATENCY);
    delay.fill(0.0);
    delay_position = 0;
    fade = zp::Crossfade(sample_rate, true);
    attenuation_limit_db = ZP_DEFAULT_ATTENUATION_LIMIT_DB;
    strength = ZP_DEFAULT_STRENGTH;
    set_denoise_controls();
  }

  // The engine takes clicks out and the long frame, where there is one, the
  // steady noise (the engine's suppressor then has strength 0 whatever it is
  // given).
  void set_denoise_controls() {
    frames->set_denoise_controls(attenuation_limit_db, strength);
    if (long_frames) long_frames->set_controls(attenuation_limit_db, strength);
  }

  // One chunk of at most `latency` samples: x holds scaled input samples (all
  // finite where `finite`, as converted 16-bit samples are); on return y
  // holds the processed output and, unless the crossfade is settled on the
  // processed stream (which then alone is read), x holds the input delayed
  // by latency, exactly, in the same scale. The engine takes a NaN or
  // infinite sample as 0, since it would otherwise spread through the kept
  // phases and overlap into every later output. Settled on the processed
  // stream, only the chunk's samples from `keep_from` on (those among the
  // call's last `latency`, first_kept) enter the delay line: the earlier ones
  // would leave it within the call.
  void process(double* x, double* y, std::size_t count, bool finite, std::size_t keep_from) {
    if (finite) {
      std::copy_n(x, count, y);
    } else {
      for (std::size_t i = 0; i < count; ++i) y[i] = x[i] - x[i] == 0.0 ? x[i] : 0.0;  // 0 unless finite
    }
    if (fade.settled() && fade.processed()) {
      store_in_delay(x, count, keep_from);
    } else {
      swap_with_delay(x, count);
    }
    run(y, count);
  }

  // The engine, and the long frame where there is one, over y in place: the
  // engine's outputs go straight where the long frame gathers its inputs.
  void run(double* y, std::size_t count) {
    if (!long_frames) {
      frames->process_block(y, y, count);
      return;
    }
    for (std::size_t done = 0; done < count;) {
      const std::size_t n = std::min(count - done, long_frames->room());
      frames->process_block(y + done, long_frames->inputs(), n);
      long_frames->take(n, y + done);
      done += n;
    }
  }

  // The delay line's first `latency` slots as a ring: the oldest `count`
  // samples (at most latency) change places with x's, which become the
  // newest.
  void swap_with_delay(double* x, std::size_t count) {
    const std::size_t first = std::min(count, latency - delay_position);
    std::swap_ranges(x, x + first, delay.begin() + static_cast<std::ptrdiff_t>(delay_position));
    std::swap_ranges(x + first, x + count, delay.begin());
    delay_position = (delay_position + count) % latency;
  }

  // The same ring taking x's samples as the newest, without giving back the
  // oldest; those before `keep_from` only move the ring on, each later one
  // goes to the slot it would have reached sample by sample.
  template <class Sample>
  void store_in_delay(const Sample* x, std::size_t count, std::size_t keep_from) {
    // count is at most latency: the slots wrap round at most once.
    std::size_t slot = (delay_position + keep_from) % latency;
    for (std::size_t i = keep_from; i < count;) {
      const std::size_t n = std::min(count - i, latency - slot);
      for (std::size_t k = 0; k < n; ++k) delay[slot + k] = static_cast<double>(x[i + k]);
      i += n;
      slot = 0;
    }
    delay_position = (delay_position + count) % latency;
  }

  int sample_rate;
  zp::OriginRule rule;
  zp_mode mode;
  std::size_t latency;  // samples: ENGINE_LATENCY, or MOST_LATENCY with the long frame
  std::optional<zp::FrameProcessor> frames;
  std::optional<zp::LongFrameSuppressor> long_frames;
  const zp::SampleKernels& samples = zp::sample_kernels_for(zp::SimdPath::automatic);
  std::array<double, MOST_LATENCY> delay{};  // the last `latency` scaled inputs, for bypass
  std::size_t delay_position = 0;
  zp::Crossfade fade;  // towards the delayed input in bypass, else the processed output
  double attenuation_limit_db = ZP_DEFAULT_ATTENUATION_LIMIT_DB;
  double strength = ZP_DEFAULT_STRENGTH;
};

namespace {

// Asks for the cache lines of `bytes` bytes from `at` on, to be read or
// written, while the engine runs on the chunk before: a block's samples
// are far apart in time (a processor's every chunk runs its frames between
// them), and would otherwise come from memory a line at a time.
void prefetch_lines(const void* at, std::size_t bytes, bool write) {
  constexpr std::size_t LINE = 64;
  const auto* p = static_cast<const unsigned char*>(at);
  for (std::size_t b = 0; b < bytes; b += LINE) {
    if (write) {
      __builtin_prefetch(p + b, 1);
    } else {
      __builtin_prefetch(p + b, 0);
    }
  }
}

// prefetch_lines for samples at..at+n-1, read from in and written to out,
// each array's samples side by side.
template <class In, class Out>
void prefetch_samples(const In* in, Out* out, std::size_t at, std::size_t n) {
  prefetch_lines(in + at, n * sizeof *in, false);
  prefetch_lines(out + at, n * sizeof *out, true);
}

// A sample type's ways into the engine's doubles and back, for
// process_samples: `exact` gives a chunk's input values unaltered, `put`
// writes results times a factor and `put_one` one result; `finite`: every
// input value is one the engine takes as it is (else `into_engine` fills y
// with the chunk's input as the engine takes it and keeps its exact values
// in the delay line, from sample `keep_from` of the chunk on); the factors
// that take the processed stream and the delayed input to the output's
// scale.
struct Int16Samples {
  const zp::SampleKernels& kernels;
  const std::int16_t* in;
  std::int16_t* out;
  static constexpr bool finite = true;
  static constexpr double processed = OUTPUT_FACTOR;
  // The delayed input times 32768 is the input sample exactly; the delay
  // line may hold float input of any size: saturated as well.
  static constexpr double delayed = zp::INPUT_SCALE;

  void exact(std::size_t at, double* x, std::size_t n) const { kernels.int16_in(in + at, x, n); }
  void put(std::size_t at, const double* from, double factor, std::size_t n) const {
    kernels.int16_out(from, factor, out + at, n);
  }
  void put_one(std::size_t at, double v) const { out[at] = zp::saturate_to_int16(v); }
  void prefetch(std::size_t at, std::size_t n) const { prefetch_samples(in, out, at, n); }
};

// Floats and 24-bit PCM are in the scale of 16-bit samples / 32768: the
// int16 result divided by 32768 (y x 32767 / 32768, unrounded), the delayed
// input as it is.
struct FloatSamples {
  const zp::SampleKernels& kernels;
  const float* in;
  float* out;
  static constexpr bool finite = false;  // a float may be NaN or infinite
  static constexpr double processed = OUTPUT_FACTOR / zp::INPUT_SCALE;
  static constexpr double delayed = 1.0;

  void into_engine(zp_processor* p, std::size_t at, double* y, std::size_t n, std::size_t keep_from) const {
    p->store_in_delay(in + at, n, keep_from);
    kernels.floats_in(in + at, y, n);
  }
  void exact(std::size_t at, double* x, std::size_t n) const { kernels.floats_exact_in(in + at, x, n); }
  void put(std::size_t at, const double* from, double factor, std::size_t n) const {
    kernels.floats_out(from, factor, out + at, n);
  }
  void put_one(std::size_t at, double v) const { out[at] = zp::to_float_sample(v); }
  void prefetch(std::size_t at, std::size_t n) const { prefetch_samples(in, out, at, n); }
};

struct Pcm24Samples {
  const zp::SampleKernels& kernels;
  const unsigned char* in;
  std::size_t stride;
  std::int32_t* out;
  static constexpr bool finite = true;
  static constexpr double processed = FloatSamples::processed;
  static constexpr double delayed = 1.0;

  void exact(std::size_t at, double* x, std::size_t n) const { kernels.pcm24_in(in + at * stride, stride, x, n); }
  void put(std::size_t at, const double* from, double factor, std::size_t n) const {
    kernels.pcm24_out(from, factor, out + at, n);
  }
  void put_one(std::size_t at, double v) const { out[at] = zp::to_pcm24(v); }
  void prefetch(std::size_t at, std::size_t n) const {
    prefetch_lines(in + at * stride, n * stride, false);
    prefetch_lines(out + at, n * sizeof *out, true);
  }
};

// `count` samples through p, chunk by chunk: settled on one stream, the
// chunk is that stream's; between, the crossfade's mix of the two.
template <class Samples>
void process_samples(zp_processor* p, const Samples& samples, std::size_t count) {
  alignas(64) std::array<double, LONG_CHUNK> x;
  alignas(64) std::array<double, LONG_CHUNK> y;
  const std::size_t chunk = p->long_frames ? LONG_CHUNK : CHUNK;
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(chunk, count - done);
    const std::size_t keep_from = first_kept(done, n, count, p->latency);
    samples.prefetch(done + n, std::min(chunk, count - done - n));
    if (p->fade.settled() && p->fade.processed()) {  // the input straight into the engine's buffer
      if constexpr (Samples::finite) {
        samples.exact(done, y.data(), n);
        p->store_in_delay(y.data(), n, keep_from);
      } else {
        samples.into_engine(p, done, y.data(), n, keep_from);
      }
      p->run(y.data(), n);
      samples.put(done, y.data(), Samples::processed, n);
    } else {
      samples.exact(done, x.data(), n);
      p->process(x.data(), y.data(), n, Samples::finite, keep_from);
      if (p->fade.settled()) {
        if (p->fade.processed()) {
          samples.put(done, y.data(), Samples::processed, n);
        } else {
          samples.put(done, x.data(), Samples::delayed, n);
        }
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          const double delayed = Samples::delayed == 1.0 ? x[i] : x[i] * Samples::delayed;
          samples.put_one(done + i, p->fade.mix(delayed, y[i] * Samples::processed));
        }
      }
    }
    done += n;
  }
}

}  // namespace

void zp::process_pcm24(zp_processor* p, const unsigned char* in, std::size_t stride, std::int32_t* out,
                       std::size_t count) {
  if (p != nullptr) process_samples(p, Pcm24Samples{p->samples, in, stride, out}, count);
}

void zp::pcm24_frames(const std::int32_t* const* samples, std::size_t channels, unsigned char* bytes,
                      std::size_t frames) {
  zp::sample_kernels_for(zp::SimdPath::automatic).pcm24_frames(samples, channels, bytes, frames);
}

extern "C" {

zp_processor* zp_create(int sample_rate, zp_rule rule) {
  return zp_create_with(sample_rate, rule, ZP_MODE_RULE, nullptr);
}

zp_processor* zp_create_with(int sample_rate, zp_rule rule, zp_mode mode, int* error) {
  int code = ZP_OK;
  zp_processor* p = nullptr;
  if (sample_rate < ZP_MIN_SAMPLE_RATE || sample_rate > ZP_MAX_SAMPLE_RATE) {
    code = ZP_ERR_SAMPLE_RATE;
  } else if (rule != ZP_RULE_LAG1 && rule != ZP_RULE_PITCH) {
    code = ZP_ERR_RULE;
  } else if (mode != ZP_MODE_RULE && mode != ZP_MODE_DENOISE) {
    code = ZP_ERR_MODE;
  } else {
    p = new (std::nothrow) zp_processor(sample_rate, rule, mode);
    if (p == nullptr) code = ZP_ERR_NO_MEMORY;
  }
  if (error != nullptr) *error = code;
  return p;
}

const char* zp_strerror(int error) {
  switch (error) {
    case ZP_OK: return "no error";
    case ZP_ERR_SAMPLE_RATE: return "sample rate out of range (1000 to 768000 Hz)";
    case ZP_ERR_RULE: return "unknown origin rule";
    case ZP_ERR_MODE: return "unknown processing mode";
    case ZP_ERR_NO_MEMORY: return "out of memory";
    default: return "unknown error code";
  }
}

void zp_destroy(zp_processor* p) { delete p; }

void zp_process_int16(zp_processor* p, const int16_t* in, int16_t* out, size_t count) {
  if (p != nullptr) process_samples(p, Int16Samples{p->samples, in, out}, count);
}

void zp_process_float(zp_processor* p, const float* in, float* out, size_t count) {
  if (p != nullptr) process_samples(p, FloatSamples{p->samples, in, out}, count);
}

void zp_set_bypass(zp_processor* p, int bypass) {
  if (p != nullptr) p->fade.set_processed(bypass == 0);
}

void zp_set_noise_shaping(zp_processor* p, int on) {
  if (p != nullptr && p->mode == ZP_MODE_RULE) p->frames->set_noise_shaping(on != 0, p->sample_rate);
}

void zp_set_attenuation_limit(zp_processor* p, double db) {
  if (p == nullptr || std::isnan(db)) return;
  p->attenuation_limit_db = std::clamp(db, ZP_MIN_ATTENUATION_LIMIT_DB, ZP_MAX_ATTENUATION_LIMIT_DB);
  p->set_denoise_controls();
}

void zp_set_strength(zp_processor* p, double strength) {
  if (p == nullptr || std::isnan(strength)) return;
  p->strength = std::clamp(strength, ZP_MIN_STRENGTH, ZP_MAX_STRENGTH);
  p->set_denoise_controls();
}

int zp_latency(const zp_processor* p) {
  return static_cast<int>(p != nullptr ? p->latency : ENGINE_LATENCY);
}

void zp_reset(zp_processor* p) {
  if (p != nullptr) p->reset();
}

const char* zp_version(void) { return ZP_VERSION_STRING; }

}  // extern "C"

// Deterministic test signals for every suite and the benchmarks, as a driver
// would hand them over (16-bit samples s / 32768): the speech-like signal at
// any rate (also as 16-bit samples), silence, a click, a full-scale square
// wave, sines on and between bin centres, very low levels. The pinned
// outputs of the suites depend on these samples bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace zp::test_signals {

inline constexpr double SIGNAL_TWO_PI = 6.283185307179586;

// The double a driver makes of the 16-bit sample nearest v * 32767.
inline double as_sample(double v) {
  double s = std::round(v * 32767.0);
  s = s > 32767.0 ? 32767.0 : (s < -32768.0 ? -32768.0 : s);
  return s / 32768.0;
}

// Deterministic white noise: xorshift64, uniform in [-1, 1).
struct Noise {
  std::uint64_t state;
  explicit Noise(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  double next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;  // 2^52
  }
};

// A two-pole resonance at frequency f (Hz) with bandwidth bw (Hz).
struct Resonator {
  double a1 = 0.0;
  double a2 = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;
  Resonator(double f, double bw, double rate) {
    const double r = std::exp(-3.141592653589793 * bw / rate);
    a1 = 2.0 * r * std::cos(SIGNAL_TWO_PI * f / rate);
    a2 = -r * r;
  }
  double step(double x) {
    const double y = x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Noisy speech-like signal, `count` samples: syllables of 120..300 ms with
// pauses between, each a glottal pulse train (pitch gliding in 90..230 Hz)
// through two formant resonances under a raised-cosine envelope, peaks near
// 0.5; white noise of the given level (uniform, peak) everywhere.
inline std::vector<double> speech_like_samples(double rate, std::size_t count, std::uint64_t seed,
                                               double noise_level = 0.01) {
  std::vector<double> x(count, 0.0);
  Noise random(seed);
  std::size_t at = 0;
  double glottal_phase = 0.0;
  while (at < count) {
    const auto length = static_cast<std::size_t>(rate * (0.12 + 0.18 * (0.5 + 0.5 * random.next())));
    const auto pause = static_cast<std::size_t>(rate * (0.03 + 0.12 * (0.5 + 0.5 * random.next())));
    const double f1 = 450.0 + 250.0 * random.next();
    const double f2 = 1600.0 + 700.0 * random.next();
    const double pitch_start = 160.0 + 70.0 * random.next();
    const double pitch_end = 160.0 + 70.0 * random.next();
    const double gain = 0.3 + 0.2 * (0.5 + 0.5 * random.next());
    Resonator formant1(f1, 90.0, rate);
    Resonator formant2(f2, 150.0, rate);
    for (std::size_t n = 0; n < length && at + n < count; ++n) {
      const double u = static_cast<double>(n) / static_cast<double>(length);
      const double pitch = pitch_start + (pitch_end - pitch_start) * u;
      glottal_phase += pitch / rate;
      double pulse = 0.0;
      if (glottal_phase >= 1.0) {
        glottal_phase -= 1.0;
        pulse = 1.0;
      }
      const double voiced = formant1.step(pulse) * 0.04 + formant2.step(pulse) * 0.02;
      const double envelope = 0.5 * (1.0 - std::cos(SIGNAL_TWO_PI * u));
      x[at + n] = gain * envelope * voiced;
    }
    at += length + pause;
  }
  for (double& v : x) v = as_sample(v + noise_level * random.next());
  return x;
}

// The same signal, `seconds` long.
inline std::vector<double> speech_like(double rate, double seconds, std::uint64_t seed,
                                       double noise_level = 0.01) {
  return speech_like_samples(rate, static_cast<std::size_t>(rate * seconds), seed, noise_level);
}

// The same signal, `count` samples, as the 16-bit samples it is made of.
inline std::vector<std::int16_t> speech_like_16(double rate, std::size_t count, std::uint64_t seed,
                                                double noise_level = 0.01) {
  const std::vector<double> x = speech_like_samples(rate, count, seed, noise_level);
  std::vector<std::int16_t> samples(count);
  for (std::size_t n = 0; n < count; ++n) samples[n] = static_cast<std::int16_t>(x[n] * 32768.0);
  return samples;
}

inline std::vector<double> silence(std::size_t count) { return std::vector<double>(count, 0.0); }

// Silence with one full click of 0.8 at sample `at`.
inline std::vector<double> click(std::size_t count, std::size_t at) {
  std::vector<double> x(count, 0.0);
  x[at] = as_sample(0.8);
  return x;
}

// Full-scale square wave: +32767 and -32768 alternating every half period.
inline std::vector<double> square(std::size_t count, std::size_t period) {
  std::vector<double> x(count);
  for (std::size_t n = 0; n < count; ++n) x[n] = (n % period) < period / 2 ? 32767.0 / 32768.0 : -1.0;
  return x;
}

// A sine at `bin` bins of the 512-point frame (k = 20 is on a bin centre,
// 20.5 between two), amplitude 0.5.
inline std::vector<double> sine_at_bin(std::size_t count, double bin) {
  std::vector<double> x(count);
  for (std::size_t n = 0; n < count; ++n) {
    x[n] = as_sample(0.5 * std::sin(SIGNAL_TWO_PI * bin * static_cast<double>(n) / 512.0));
  }
  return x;
}

// Very low levels: speech-like at a few LSB, over noise of one LSB.
inline std::vector<double> very_low(double rate, double seconds, std::uint64_t seed) {
  std::vector<double> x = speech_like(rate, seconds, seed, 0.0);
  Noise random(seed + 1);
  for (double& v : x) v = as_sample(v * 0.0004 + random.next() / 32767.0);
  return x;
}

}  // namespace zp::test_signals

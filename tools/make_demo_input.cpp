// make_demo_input out.wav: writes the demo's noisy speech-like input, the
// same bytes on every run. Voice: a harmonic series with a 1/k slope and two
// formant peaks per syllable, its pitch gliding 110 -> 190 -> 120 Hz over
// the run, each syllable under a raised-cosine envelope. Then white noise
// everywhere and one-sample clicks in the gaps.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/demo_signal.h"
#include "tools/wav_file.h"

namespace {

using namespace zp::demo;

constexpr double TWO_PI = 6.283185307179586;
constexpr double VOICE_PEAK = 0.45;
constexpr double NYQUIST_GUARD = 3800.0;  // no harmonic above this, Hz

// Pitch contour: a rise and fall over the whole run, Hz.
double pitch_at(std::int32_t n) {
  const double t = static_cast<double>(n) / LENGTH;
  return 150.0 - 40.0 * std::cos(TWO_PI * t) + 30.0 * std::sin(TWO_PI * 2.0 * t) * (1.0 - t);
}

double formant_gain(double f, double formant, double width) {
  const double d = (f - formant) / width;
  return std::exp(-d * d);
}

// Deterministic white noise: xorshift64, uniform in [-1, 1).
struct Noise {
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  double next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;  // 2^52
  }
};

std::vector<double> make_signal() {
  std::vector<double> x(LENGTH, 0.0);
  double phase = 0.0;
  for (std::int32_t n = 0; n < LENGTH; ++n) {
    const double f0 = pitch_at(n);
    phase += TWO_PI * f0 / RATE;
    for (const Syllable& s : SYLLABLES) {
      if (n < s.span.begin || n >= s.span.end) continue;
      const double u = static_cast<double>(n - s.span.begin) / (s.span.end - s.span.begin);
      const double envelope = 0.5 * (1.0 - std::cos(TWO_PI * u));
      double voice = 0.0;
      for (int k = 1; k * f0 < NYQUIST_GUARD; ++k) {
        const double f = k * f0;
        const double gain = (1.0 + 3.0 * formant_gain(f, s.formant1, 120.0) +
                             2.0 * formant_gain(f, s.formant2, 180.0)) / k;
        voice += gain * std::sin(k * phase);
      }
      x[static_cast<std::size_t>(n)] += VOICE_PEAK * 0.25 * envelope * voice;
    }
  }
  Noise noise;
  for (double& v : x) v += NOISE_AMPLITUDE * noise.next();
  double sign = 1.0;
  for (const std::int32_t c : CLICKS) {
    x[static_cast<std::size_t>(c)] += sign * CLICK_AMPLITUDE;
    sign = -sign;
  }
  return x;
}

std::int16_t to_pcm(double v) {
  const double scaled = std::round(v * 32767.0);
  const double clipped = scaled > 32767.0 ? 32767.0 : (scaled < -32768.0 ? -32768.0 : scaled);
  return static_cast<std::int16_t>(clipped);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_demo_input out.wav\n", stderr);
    return 1;
  }
  std::vector<std::int16_t> samples;
  for (const double v : make_signal()) samples.push_back(to_pcm(v));
  const std::string error = zp::wav_file::write_wav16(argv[1], RATE, samples);
  if (!error.empty()) {
    std::fprintf(stderr, "make_demo_input: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

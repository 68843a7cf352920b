// Test signals. Every noise comes from its own fixed generator seed, so every
// run and every machine measures the same files. Coloured noise is white
// Gaussian noise shaped in the frequency domain over the whole signal: power
// 1/f for pink, 1/f^2 for brown (flat below 20 Hz, no DC); the fan is a band
// of noise an octave either side of 400 Hz under blade and motor tones.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "bench/quality/fft.h"
#include "bench/quality/quality.h"

namespace zpq {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double SPEECH_RMS = 0.05;  // -26 dBFS
constexpr double BROWN_FLOOR_HZ = 20.0;
constexpr int BABBLE_TALKERS = 6;
constexpr double HUM_HZ = 50.0;
constexpr double HUM_TOP_HZ = 2000.0;   // harmonics up to here, amplitude 1/k
constexpr double FAN_CENTRE_HZ = 400.0;
constexpr double FAN_OCTAVES = 1.0;     // the band's spread (standard deviation, octaves)
constexpr double FAN_TONES_HZ[] = {120.0, 240.0, 360.0, 1450.0};
constexpr double FAN_TONE_SHARE = 0.4;  // of the fan's power
constexpr double STEP_SECONDS = 1.25;
constexpr double STEP_LEVELS_DB[] = {-6.0, 6.0, -12.0, 0.0};  // pink noise, in turn
constexpr double CLICK_GAP_SECONDS[] = {0.05, 0.2};  // between clicks, uniform
constexpr double CLICK_DECAY_SECONDS = 0.0005;
constexpr double CLICK_LENGTH_DECAYS = 5.0;

// xorshift64*, then Box-Muller: the same numbers everywhere.
struct Gaussian {
  std::uint64_t state;
  explicit Gaussian(std::uint64_t seed) : state(0x9E3779B97F4A7C15ull ^ (seed * 0xD1B54A32D192ED03ull)) {}
  double uniform() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (static_cast<double>((state * 2685821657736338717ull) >> 11) + 0.5) / 9007199254740992.0;
  }
  double next() {
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    return r * std::cos(2.0 * PI * uniform());
  }
};

double rms(const Signal& x) {
  double sum = 0.0;
  for (const double v : x) sum += v * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

Signal scaled(Signal x, double target_rms) {
  const double g = target_rms / rms(x);
  for (double& v : x) v *= g;
  return x;
}

// White Gaussian noise shaped by an amplitude gain of frequency (Hz), unit RMS.
template <typename Gain>
Signal shaped(std::size_t length, int rate, Gaussian& g, Gain gain) {
  const std::size_t n = fft_size(length);
  std::vector<std::complex<double>> a(n);
  for (auto& v : a) v = g.next();
  fft(a, false);
  a[0] = 0.0;
  for (std::size_t k = 1; k <= n / 2; ++k) {
    const double amplitude = gain(static_cast<double>(k) * rate / static_cast<double>(n));
    a[k] *= amplitude;
    if (k != n / 2) a[n - k] *= amplitude;
  }
  fft(a, true);
  Signal x(length);
  for (std::size_t i = 0; i < length; ++i) x[i] = a[i].real();
  return scaled(x, 1.0);
}

Signal coloured(std::size_t length, int rate, Gaussian& g, double exponent) {
  return shaped(length, rate, g, [&](double f) {
    return std::pow(std::max(BROWN_FLOOR_HZ, f), -exponent / 2.0);  // power f^-exponent
  });
}

// Several talkers: the other voices' speech, each from its own point.
Signal babble(std::size_t length, int rate, const Signal& talkers) {
  Signal x(length, 0.0);
  for (int t = 1; t <= BABBLE_TALKERS; ++t) {
    const auto shift = static_cast<std::size_t>((2.3 * t + 0.41 * t * t) * rate) % talkers.size();
    for (std::size_t i = 0; i < length; ++i) x[i] += talkers[(i + shift) % talkers.size()];
  }
  return scaled(x, 1.0);
}

// Sines (Hz, amplitude) of random phases; those at or above Nyquist left out.
Signal tones(std::size_t length, int rate, Gaussian& g, const std::vector<std::pair<double, double>>& list) {
  Signal x(length, 0.0);
  for (const auto& [hz, amplitude] : list) {
    if (hz >= rate / 2.0) continue;
    const double phase = 2.0 * PI * g.uniform();
    for (std::size_t i = 0; i < length; ++i) {
      x[i] += amplitude * std::sin(2.0 * PI * hz * static_cast<double>(i) / rate + phase);
    }
  }
  return x;
}

Signal hum(std::size_t length, int rate, Gaussian& g) {
  std::vector<std::pair<double, double>> harmonics;
  for (int k = 1; k * HUM_HZ <= HUM_TOP_HZ; ++k) harmonics.emplace_back(k * HUM_HZ, 1.0 / k);
  return scaled(tones(length, rate, g, harmonics), 1.0);
}

Signal fan(std::size_t length, int rate, Gaussian& g) {
  Signal band = shaped(length, rate, g, [](double f) {
    const double octaves = std::log2(std::max(f, 1.0) / FAN_CENTRE_HZ);
    return std::exp(-octaves * octaves / (4.0 * FAN_OCTAVES * FAN_OCTAVES));  // power: Gaussian in octaves
  });
  const double tone_amplitude = std::sqrt(2.0 * FAN_TONE_SHARE / std::size(FAN_TONES_HZ));
  std::vector<std::pair<double, double>> list;
  for (const double hz : FAN_TONES_HZ) list.emplace_back(hz, tone_amplitude);
  const Signal t = tones(length, rate, g, list);
  for (std::size_t i = 0; i < length; ++i) band[i] = std::sqrt(1.0 - FAN_TONE_SHARE) * band[i] + t[i];
  return scaled(band, 1.0);
}

Signal steps(std::size_t length, int rate, Gaussian& g) {
  Signal x = coloured(length, rate, g, 1.0);
  const auto step = static_cast<std::size_t>(STEP_SECONDS * rate);
  for (std::size_t i = 0; i < length; ++i) {
    x[i] *= std::pow(10.0, STEP_LEVELS_DB[(i / step) % std::size(STEP_LEVELS_DB)] / 20.0);
  }
  return scaled(x, 1.0);
}

// Decaying bursts of Gaussian noise, each of its own size, at random gaps.
Signal clicks(std::size_t length, int rate, Gaussian& g) {
  Signal x(length, 0.0);
  const double decay = CLICK_DECAY_SECONDS * rate;
  const auto click_length = static_cast<std::size_t>(CLICK_LENGTH_DECAYS * decay);
  const auto gap = [&] {
    const double u = g.uniform();
    return static_cast<std::size_t>((CLICK_GAP_SECONDS[0] + u * (CLICK_GAP_SECONDS[1] - CLICK_GAP_SECONDS[0])) * rate);
  };
  for (std::size_t at = gap(); at + click_length < length; at += gap()) {
    const double size = 0.3 + 0.7 * g.uniform();
    for (std::size_t i = 0; i < click_length; ++i) {
      x[at + i] = size * std::exp(-static_cast<double>(i) / decay) * g.next();
    }
  }
  return scaled(x, 1.0);
}

}  // namespace

bool read_wav(const std::string& path, Signal& samples, int& rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return false;
  if (info.channels != 1) {
    sf_close(f);
    return false;
  }
  samples.resize(static_cast<std::size_t>(info.frames));
  const sf_count_t got = sf_read_double(f, samples.data(), info.frames);
  sf_close(f);
  rate = info.samplerate;
  return got == info.frames;
}

bool write_wav(const std::string& path, const Signal& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return false;
  const auto count = static_cast<sf_count_t>(samples.size());
  const bool ok = sf_write_double(f, samples.data(), count) == count;
  return sf_close(f) == 0 && ok;
}

const char* noise_name(Noise noise) {
  switch (noise) {
    case Noise::white: return "white";
    case Noise::pink: return "pink";
    case Noise::brown: return "brown";
    case Noise::babble: return "babble";
    case Noise::hum: return "hum";
    case Noise::fan: return "fan";
    case Noise::steps: return "steps";
    case Noise::clicks: return "clicks";
  }
  return "?";
}

Signal make_noise(Noise noise, std::size_t length, int rate, const Signal& talkers) {
  Gaussian g(static_cast<std::uint64_t>(noise) + 1);
  switch (noise) {
    case Noise::white: return coloured(length, rate, g, 0.0);
    case Noise::pink: return coloured(length, rate, g, 1.0);
    case Noise::brown: return coloured(length, rate, g, 2.0);
    case Noise::babble: return babble(length, rate, talkers);
    case Noise::hum: return hum(length, rate, g);
    case Noise::fan: return fan(length, rate, g);
    case Noise::steps: return steps(length, rate, g);
    case Noise::clicks: return clicks(length, rate, g);
  }
  return {};
}

Signal mix(const Signal& speech, const Signal* noise, double snr_db) {
  const Signal s = scaled(speech, SPEECH_RMS);
  const double noise_rms = SPEECH_RMS / std::pow(10.0, snr_db / 20.0);
  Signal x(s.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = s[i] + (noise != nullptr ? noise_rms * (*noise)[i] : 0.0);
  for (double& v : x) v = std::clamp(std::round(v * 32768.0), -32768.0, 32767.0) / 32768.0;
  return x;
}

}  // namespace zpq

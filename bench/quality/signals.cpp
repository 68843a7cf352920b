// Test signals. The noises come from one fixed generator seed, so every run
// and every machine measures the same files. Coloured noise is white Gaussian
// noise shaped in the frequency domain over the whole signal: power 1/f for
// pink, 1/f^2 for brown (flat below 20 Hz, no DC).
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "bench/quality/quality.h"

namespace zpq {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double SPEECH_RMS = 0.05;          // -26 dBFS
constexpr double CLICK_PERIOD_SECONDS = 0.5;
constexpr double CLICK_AMPLITUDE = 0.5;
constexpr double BROWN_FLOOR_HZ = 20.0;
constexpr int BABBLE_TALKERS = 6;

// xorshift64*, then Box-Muller: the same numbers everywhere.
struct Gaussian {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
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

void fft(std::vector<std::complex<double>>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2.0 * PI / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0, 0.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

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

Signal coloured(std::size_t length, int rate, double exponent) {
  std::size_t n = 1;
  while (n < length) n <<= 1;
  Gaussian g;
  std::vector<std::complex<double>> a(n);
  for (auto& v : a) v = g.next();
  fft(a, false);
  a[0] = 0.0;
  for (std::size_t k = 1; k <= n / 2; ++k) {
    const double f = std::max(BROWN_FLOOR_HZ, static_cast<double>(k) * rate / static_cast<double>(n));
    const double gain = std::pow(f, -exponent / 2.0);  // amplitude: power f^-exponent
    a[k] *= gain;
    if (k != n / 2) a[n - k] *= gain;
  }
  fft(a, true);
  Signal x(length);
  for (std::size_t i = 0; i < length; ++i) x[i] = a[i].real();
  return scaled(x, 1.0);
}

// Several talkers: the speech itself, circularly shifted by a few seconds each.
Signal babble(const Signal& speech, int rate) {
  Signal x(speech.size(), 0.0);
  for (int t = 1; t <= BABBLE_TALKERS; ++t) {
    const auto shift = static_cast<std::size_t>((2.3 * t + 0.41 * t * t) * rate) % speech.size();
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += speech[(i + shift) % speech.size()];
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
  }
  return "?";
}

Signal make_noise(Noise noise, const Signal& speech, int rate) {
  switch (noise) {
    case Noise::white: return coloured(speech.size(), rate, 0.0);
    case Noise::pink: return coloured(speech.size(), rate, 1.0);
    case Noise::brown: return coloured(speech.size(), rate, 2.0);
    case Noise::babble: return babble(speech, rate);
  }
  return {};
}

Signal mix(const Signal& speech, const Signal& noise, double snr_db, int rate) {
  const Signal s = scaled(speech, SPEECH_RMS);
  const double noise_rms = SPEECH_RMS / std::pow(10.0, snr_db / 20.0);
  Signal x(s.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = s[i] + noise_rms * noise[i];
  const auto period = static_cast<std::size_t>(CLICK_PERIOD_SECONDS * rate);
  for (std::size_t c = period / 2; c + 1 < x.size(); c += period) {
    x[c] += CLICK_AMPLITUDE;
    x[c + 1] -= 0.6 * CLICK_AMPLITUDE;
  }
  for (double& v : x) v = std::clamp(std::round(v * 32768.0), -32768.0, 32767.0) / 32768.0;
  return x;
}

}  // namespace zpq

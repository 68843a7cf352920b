// STOI in four steps: resampling to 10 kHz; removing silent frames (256-sample
// Hann frames, 50% overlap, rebuilt by overlap-add); a 512-point short-time
// spectrum grouped into 15 one-third-octave bands from 150 Hz; and per band
// and frame, the correlation of the last 30 frames' band envelopes of clean
// and processed speech, the processed one scaled to the clean one's energy
// and clipped at a signal-to-distortion ratio of -15 dB. STOI is the mean of
// those correlations.
#include "bench/quality/stoi.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numeric>

#include "bench/quality/fft.h"

namespace zpq {

namespace {

constexpr double PI = 3.141592653589793;
constexpr int STOI_RATE = 10000;
constexpr std::size_t FRAME = 256;
constexpr std::size_t HOP = FRAME / 2;
constexpr std::size_t FFT_POINTS = 512;
constexpr int BANDS = 15;
constexpr double LOWEST_CENTRE_HZ = 150.0;
constexpr std::size_t SEGMENT_FRAMES = 30;   // 384 ms
constexpr double DYNAMIC_RANGE_DB = 40.0;    // frames kept: within this of the loudest
constexpr double BETA_DB = -15.0;            // lower bound of the signal-to-distortion ratio
constexpr double EPS = std::numeric_limits<double>::epsilon();

// Resampling filter: sinc zero crossings each side, and the passband as a
// fraction of the lower Nyquist frequency.
constexpr int SINC_ZEROS = 16;
constexpr double PASSBAND = 0.95;


// Hann window of FRAME points without its zero end points.
std::vector<double> hann() {
  std::vector<double> w(FRAME);
  for (std::size_t i = 0; i < FRAME; ++i) {
    w[i] = 0.5 - 0.5 * std::cos(2.0 * PI * static_cast<double>(i + 1) / static_cast<double>(FRAME + 1));
  }
  return w;
}

std::size_t frame_count(std::size_t length) { return length < FRAME ? 0 : (length - FRAME) / HOP + 1; }

// The frames where the clean speech is within DYNAMIC_RANGE_DB of its
// loudest frame.
std::vector<std::size_t> speech_frames(const Signal& clean) {
  const auto w = hann();
  const std::size_t frames = frame_count(clean.size());
  std::vector<double> energy_db(frames);
  for (std::size_t m = 0; m < frames; ++m) {
    double e = 0.0;
    for (std::size_t i = 0; i < FRAME; ++i) {
      const double v = w[i] * clean[m * HOP + i];
      e += v * v;
    }
    energy_db[m] = 20.0 * std::log10(std::sqrt(e) + EPS);
  }
  const double loudest = frames > 0 ? *std::max_element(energy_db.begin(), energy_db.end()) : 0.0;
  std::vector<std::size_t> kept;
  for (std::size_t m = 0; m < frames; ++m) {
    if (energy_db[m] > loudest - DYNAMIC_RANGE_DB) kept.push_back(m);
  }
  return kept;
}

// x rebuilt by overlap-add from only the frames kept.
Signal without_silence(const Signal& x, const std::vector<std::size_t>& kept) {
  const auto w = hann();
  Signal y(kept.empty() ? 0 : (kept.size() - 1) * HOP + FRAME, 0.0);
  for (std::size_t j = 0; j < kept.size(); ++j) {
    for (std::size_t i = 0; i < FRAME; ++i) y[j * HOP + i] += w[i] * x[kept[j] * HOP + i];
  }
  return y;
}

// First and one-past-last FFT bin of each band: the bins nearest its edges.
std::vector<std::pair<std::size_t, std::size_t>> band_bins() {
  const auto nearest = [](double hz) {
    std::size_t best = 0;
    for (std::size_t k = 1; k <= FFT_POINTS / 2; ++k) {
      const double f = static_cast<double>(k) * STOI_RATE / FFT_POINTS;
      const double fb = static_cast<double>(best) * STOI_RATE / FFT_POINTS;
      if (std::abs(f - hz) < std::abs(fb - hz)) best = k;
    }
    return best;
  };
  std::vector<std::pair<std::size_t, std::size_t>> bins;
  for (int j = 0; j < BANDS; ++j) {
    const double low = LOWEST_CENTRE_HZ * std::pow(2.0, (2.0 * j - 1.0) / 6.0);
    const double high = LOWEST_CENTRE_HZ * std::pow(2.0, (2.0 * j + 1.0) / 6.0);
    bins.emplace_back(nearest(low), nearest(high));
  }
  return bins;
}

// The band envelopes: per frame, the root of each band's summed bin power.
Envelopes band_envelopes(const Signal& x) {
  const auto w = hann();
  const auto bins = band_bins();
  const std::size_t frames = frame_count(x.size());
  Envelopes envelopes(BANDS, std::vector<double>(frames));
  const Fft transform(FFT_POINTS);
  std::vector<std::complex<double>> spectrum(FFT_POINTS);
  for (std::size_t m = 0; m < frames; ++m) {
    std::fill(spectrum.begin(), spectrum.end(), 0.0);
    for (std::size_t i = 0; i < FRAME; ++i) spectrum[i] = w[i] * x[m * HOP + i];
    transform.transform(spectrum, false);
    for (int j = 0; j < BANDS; ++j) {
      double power = 0.0;
      for (std::size_t k = bins[j].first; k < bins[j].second; ++k) power += std::norm(spectrum[k]);
      envelopes[j][m] = std::sqrt(power);
    }
  }
  return envelopes;
}

double norm2(const double* v, std::size_t n) {
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}

// The correlation of one band's segment: y scaled to x's energy, clipped.
double segment_correlation(const double* x, const double* y) {
  constexpr double CLIP = 1.0 + 5.623413251903491;  // 1 + 10^(-BETA_DB / 20)
  static_assert(BETA_DB == -15.0, "CLIP is 1 + 10^(-BETA_DB / 20)");
  const double alpha = norm2(x, SEGMENT_FRAMES) / (norm2(y, SEGMENT_FRAMES) + EPS);
  double clipped[SEGMENT_FRAMES];
  for (std::size_t i = 0; i < SEGMENT_FRAMES; ++i) clipped[i] = std::min(alpha * y[i], CLIP * x[i]);
  double mean_x = 0.0;
  double mean_y = 0.0;
  for (std::size_t i = 0; i < SEGMENT_FRAMES; ++i) {
    mean_x += x[i];
    mean_y += clipped[i];
  }
  mean_x /= SEGMENT_FRAMES;
  mean_y /= SEGMENT_FRAMES;
  double xy = 0.0;
  double xx = 0.0;
  double yy = 0.0;
  for (std::size_t i = 0; i < SEGMENT_FRAMES; ++i) {
    const double a = x[i] - mean_x;
    const double b = clipped[i] - mean_y;
    xy += a * b;
    xx += a * a;
    yy += b * b;
  }
  return xy / (std::sqrt(xx) * std::sqrt(yy) + EPS);
}

}  // namespace

Signal resample(const Signal& x, int rate, int target) {
  if (rate == target) return x;
  const auto g = std::gcd(rate, target);
  const std::int64_t up = target / g;    // output n sits at input time n * down / up
  const std::int64_t down = rate / g;
  const double cutoff = PASSBAND * std::min(1.0, static_cast<double>(target) / rate);  // of the input Nyquist
  const double half = SINC_ZEROS / cutoff;  // the kernel's half width, in input samples
  const auto taps_each_side = static_cast<std::int64_t>(std::ceil(half));
  // One kernel per phase p / up: tap j weighs input base - taps_each_side + 1 + j.
  std::vector<std::vector<double>> kernels(static_cast<std::size_t>(up));
  for (std::int64_t p = 0; p < up; ++p) {
    auto& kernel = kernels[static_cast<std::size_t>(p)];
    kernel.resize(static_cast<std::size_t>(2 * taps_each_side));
    for (std::int64_t j = 0; j < 2 * taps_each_side; ++j) {
      const double t = static_cast<double>(p) / static_cast<double>(up) +
                       static_cast<double>(taps_each_side - 1 - j);
      if (std::abs(t) >= half) {
        kernel[static_cast<std::size_t>(j)] = 0.0;
        continue;
      }
      const double arg = PI * cutoff * t;
      const double sinc = t == 0.0 ? 1.0 : std::sin(arg) / arg;
      const double u = t / half;
      const double blackman = 0.42 + 0.5 * std::cos(PI * u) + 0.08 * std::cos(2.0 * PI * u);
      kernel[static_cast<std::size_t>(j)] = cutoff * sinc * blackman;
    }
  }
  const auto length = static_cast<std::int64_t>(x.size());
  const std::int64_t count = (length * up + down - 1) / down;
  Signal y(static_cast<std::size_t>(count));
  for (std::int64_t n = 0; n < count; ++n) {
    const std::int64_t base = n * down / up;
    const auto& kernel = kernels[static_cast<std::size_t>(n * down % up)];
    double sum = 0.0;
    for (std::int64_t j = 0; j < 2 * taps_each_side; ++j) {
      const std::int64_t k = base - taps_each_side + 1 + j;
      if (k >= 0 && k < length) sum += kernel[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(k)];
    }
    y[static_cast<std::size_t>(n)] = sum;
  }
  return y;
}

StoiReference::StoiReference(const Signal& clean, int rate) : rate_(rate) {
  const Signal x = resample(clean, rate, STOI_RATE);
  length_ = x.size();
  kept_ = speech_frames(x);
  envelopes_ = band_envelopes(without_silence(x, kept_));
}

double stoi(const StoiReference& reference, const Signal& processed) {
  Signal y = resample(processed, reference.rate_, STOI_RATE);
  y.resize(reference.length_, 0.0);
  const Envelopes& ex = reference.envelopes_;
  const Envelopes ey = band_envelopes(without_silence(y, reference.kept_));
  const std::size_t frames = ex[0].size();
  if (frames < SEGMENT_FRAMES) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (int j = 0; j < BANDS; ++j) {
    for (std::size_t m = SEGMENT_FRAMES; m <= frames; ++m) {
      sum += segment_correlation(&ex[j][m - SEGMENT_FRAMES], &ey[j][m - SEGMENT_FRAMES]);
    }
  }
  return sum / (BANDS * static_cast<double>(frames - SEGMENT_FRAMES + 1));
}

double stoi(const Signal& clean, const Signal& processed, int rate) {
  return stoi(StoiReference(clean, rate), processed);
}

}  // namespace zpq

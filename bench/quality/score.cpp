// Scores against the clean speech: the output's delay found by correlation
// over lags 0..MAX_LAG (over the whole signal, by FFT), the best gain (least
// squares), then the SNR over the whole signal; the segmental SNR, the mean
// over 20 ms frames that hold speech (within 40 dB of the loudest frame) of
// each frame's SNR, limited to -10..35 dB as is usual; and STOI.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "bench/quality/fft.h"
#include "bench/quality/quality.h"
#include "bench/quality/stoi.h"

namespace zpq {

namespace {

constexpr std::size_t ALIGN_FFT = 4096;
constexpr std::size_t ALIGN_BLOCK = ALIGN_FFT - MAX_LAG;
constexpr double SEGMENT_SECONDS = 0.02;
constexpr double ACTIVE_RANGE = 1e-4;  // 40 dB below the loudest segment
constexpr double SEGMENT_FLOOR_DB = -10.0;
constexpr double SEGMENT_CEILING_DB = 35.0;

// The lag that maximises sum(clean[i] y[i + lag]) / sqrt(sum(y[i + lag]^2)).
std::int32_t best_lag(const Reference& reference, const Signal& y) {
  const Signal& clean = reference.clean();
  const std::vector<double> correlation = reference.correlation(y);
  // The energy of y[lag .. lag + clean.size()) for each lag, by prefix sums.
  std::vector<double> prefix(y.size() + 1, 0.0);
  for (std::size_t i = 0; i < y.size(); ++i) prefix[i + 1] = prefix[i] + y[i] * y[i];
  std::int32_t best = 0;
  double best_value = -1e300;
  for (std::size_t lag = 0; lag <= MAX_LAG && lag + clean.size() <= y.size(); ++lag) {
    const double yy = prefix[lag + clean.size()] - prefix[lag];
    const double value = yy > 0.0 ? correlation[lag] / std::sqrt(yy) : 0.0;
    if (value > best_value) {
      best_value = value;
      best = static_cast<std::int32_t>(lag);
    }
  }
  return best;
}

double db(double ratio) { return 10.0 * std::log10(ratio); }

}  // namespace

// The correlation, block by block: a block of ALIGN_BLOCK clean samples
// against the ALIGN_BLOCK + MAX_LAG samples of y from the same point, summed
// in the frequency domain, fits a transform of ALIGN_FFT points.
Reference::Reference(const Signal& clean, int rate)
    : clean_(clean), rate_(rate), fft_(ALIGN_FFT), stoi_(clean, rate) {
  for (std::size_t start = 0; start < clean.size(); start += ALIGN_BLOCK) {
    std::vector<std::complex<double>> block(ALIGN_FFT);
    const std::size_t end = std::min(clean.size(), start + ALIGN_BLOCK);
    for (std::size_t i = start; i < end; ++i) block[i - start] = clean[i];
    fft_.transform(block, false);
    for (auto& v : block) v = std::conj(v);
    blocks_.push_back(std::move(block));
  }
}

std::vector<double> Reference::correlation(const Signal& y) const {
  std::vector<std::complex<double>> sum(ALIGN_FFT);
  std::vector<std::complex<double>> b(ALIGN_FFT);
  for (std::size_t j = 0; j < blocks_.size(); ++j) {
    const std::size_t start = j * ALIGN_BLOCK;
    std::fill(b.begin(), b.end(), 0.0);
    for (std::size_t i = start; i < std::min(y.size(), start + ALIGN_FFT); ++i) b[i - start] = y[i];
    fft_.transform(b, false);
    const auto& c = blocks_[j];
    for (std::size_t k = 0; k < ALIGN_FFT; ++k) {
      const double re = c[k].real() * b[k].real() - c[k].imag() * b[k].imag();
      const double im = c[k].real() * b[k].imag() + c[k].imag() * b[k].real();
      sum[k] += std::complex<double>(re, im);
    }
  }
  fft_.transform(sum, true);
  std::vector<double> r(MAX_LAG + 1);
  for (std::size_t lag = 0; lag <= MAX_LAG; ++lag) r[lag] = sum[lag].real() / static_cast<double>(ALIGN_FFT);
  return r;
}

Score score(const Reference& reference, const Signal& y) {
  const Signal& clean = reference.clean();
  const int rate = reference.rate();
  const std::int32_t lag = best_lag(reference, y);
  const Signal aligned(y.begin() + lag, y.begin() + lag + static_cast<std::ptrdiff_t>(clean.size()));
  double sy = 0.0;
  double yy = 0.0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    sy += clean[i] * aligned[i];
    yy += aligned[i] * aligned[i];
  }
  const double gain = yy > 0.0 ? sy / yy : 0.0;

  const auto segment = static_cast<std::size_t>(SEGMENT_SECONDS * rate);
  std::vector<double> signal_energy;
  std::vector<double> error_energy;
  double total_signal = 0.0;
  double total_error = 0.0;
  for (std::size_t start = 0; start < clean.size(); start += segment) {
    double s2 = 0.0;
    double e2 = 0.0;
    for (std::size_t i = start; i < std::min(clean.size(), start + segment); ++i) {
      const double e = clean[i] - gain * aligned[i];
      s2 += clean[i] * clean[i];
      e2 += e * e;
    }
    signal_energy.push_back(s2);
    error_energy.push_back(e2);
    total_signal += s2;
    total_error += e2;
  }
  const double loudest = *std::max_element(signal_energy.begin(), signal_energy.end());
  double sum = 0.0;
  int active = 0;
  for (std::size_t j = 0; j < signal_energy.size(); ++j) {
    if (signal_energy[j] < ACTIVE_RANGE * loudest) continue;
    const double snr = error_energy[j] > 0.0 ? db(signal_energy[j] / error_energy[j]) : SEGMENT_CEILING_DB;
    sum += std::clamp(snr, SEGMENT_FLOOR_DB, SEGMENT_CEILING_DB);
    ++active;
  }
  const double snr = total_error > 0.0 ? db(total_signal / total_error) : std::numeric_limits<double>::infinity();
  return {snr, sum / active, stoi(reference.stoi(), aligned), lag};
}

}  // namespace zpq

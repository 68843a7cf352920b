// Scores against the clean speech: the output's delay found by correlation
// over lags 0..1024 (on 3 s from the middle), the best gain (least squares), then the SNR over the
// whole signal and the segmental SNR, the mean over 20 ms frames that hold
// speech (within 40 dB of the loudest frame) of each frame's SNR, limited to
// -10..35 dB as is usual.
#include <algorithm>
#include <cmath>

#include "bench/quality/quality.h"

namespace zpq {

namespace {

constexpr std::int32_t MAX_LAG = 1024;
constexpr double ALIGN_SECONDS = 3.0;
constexpr double SEGMENT_SECONDS = 0.02;
constexpr double ACTIVE_RANGE = 1e-4;  // 40 dB below the loudest segment
constexpr double SEGMENT_FLOOR_DB = -10.0;
constexpr double SEGMENT_CEILING_DB = 35.0;

// Over ALIGN_SECONDS from the middle of the signal.
std::int32_t best_lag(const Signal& clean, const Signal& y, int rate) {
  const auto length = std::min(clean.size(), static_cast<std::size_t>(ALIGN_SECONDS * rate));
  const std::size_t first = (clean.size() - length) / 2;
  std::int32_t best = 0;
  double best_value = -1.0;
  for (std::int32_t lag = 0; lag <= MAX_LAG; ++lag) {
    double sy = 0.0;
    double yy = 0.0;
    for (std::size_t i = first; i < first + length; ++i) {
      const double v = y[i + static_cast<std::size_t>(lag)];
      sy += clean[i] * v;
      yy += v * v;
    }
    const double value = yy > 0.0 ? sy / std::sqrt(yy) : 0.0;
    if (value > best_value) {
      best_value = value;
      best = lag;
    }
  }
  return best;
}

double db(double ratio) { return 10.0 * std::log10(ratio); }

}  // namespace

Score score(const Signal& clean, const Signal& y, int rate) {
  const std::int32_t lag = best_lag(clean, y, rate);
  const auto at = [&](std::size_t i) { return y[i + static_cast<std::size_t>(lag)]; };
  double sy = 0.0;
  double yy = 0.0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    sy += clean[i] * at(i);
    yy += at(i) * at(i);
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
      const double e = clean[i] - gain * at(i);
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
  return {db(total_signal / total_error), sum / active, lag};
}

}  // namespace zpq

// The crest factor of the windowed frame, mapped to a share.
#include "spectral/click_gate.h"

#include <cstddef>

#include "spectral/frame_constants.h"

namespace zp {

double click_share(const double* frame, const double* window) {
  // Four running sums and peaks, joined in one fixed order: the loop
  // vectorises and every build adds the same way.
  double energy_part[4] = {0.0, 0.0, 0.0, 0.0};
  double peak_part[4] = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t o = 0; o < FRAME_SIZE; o += 4) {
    for (std::size_t j = 0; j < 4; ++j) {
      const double x = frame[o + j] * window[o + j];
      const double p = x * x;
      energy_part[j] += p;
      peak_part[j] = p > peak_part[j] ? p : peak_part[j];
    }
  }
  const double energy = (energy_part[0] + energy_part[1]) + (energy_part[2] + energy_part[3]);
  const double peak_low = peak_part[0] > peak_part[1] ? peak_part[0] : peak_part[1];
  const double peak_high = peak_part[2] > peak_part[3] ? peak_part[2] : peak_part[3];
  const double peak = peak_low > peak_high ? peak_low : peak_high;
  if (!(energy > 0.0)) return 0.0;
  const double crest = peak * FRAME_SIZE / energy;
  if (crest <= CLICK_CREST_LOW) return 0.0;
  if (crest >= CLICK_CREST_HIGH) return 1.0;
  return (crest - CLICK_CREST_LOW) / (CLICK_CREST_HIGH - CLICK_CREST_LOW);
}

}  // namespace zp

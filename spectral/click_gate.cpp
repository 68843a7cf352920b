// The crest factor of the windowed frame, mapped to a share.
#include "spectral/click_gate.h"

#include <cstddef>

#include "spectral/frame_constants.h"

namespace zp {

double click_share(const double* frame, const double* half_window) {
  double energy = 0.0;
  double peak = 0.0;
  for (std::size_t o = 0; o < FRAME_SIZE; ++o) {
    const double x = frame[o] * half_window[o];
    const double p = x * x;
    energy += p;
    if (p > peak) peak = p;
  }
  if (!(energy > 0.0)) return 0.0;
  const double crest = peak * FRAME_SIZE / energy;
  if (crest <= CLICK_CREST_LOW) return 0.0;
  if (crest >= CLICK_CREST_HIGH) return 1.0;
  return (crest - CLICK_CREST_LOW) / (CLICK_CREST_HIGH - CLICK_CREST_LOW);
}

}  // namespace zp

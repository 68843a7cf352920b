// The crest factor of the windowed frame, mapped to a share.
#include "spectral/click_gate.h"

#include "spectral/frame_constants.h"

namespace zp {

double click_crest_scale(double sample_rate) {
  return sample_rate > CLICK_REFERENCE_RATE ? sample_rate / CLICK_REFERENCE_RATE : 1.0;
}

double click_share(double peak, double energy, double crest_scale) {
  if (!(energy > 0.0)) return 0.0;
  const double crest = peak * FRAME_SIZE / energy * crest_scale;
  if (crest <= CLICK_CREST_LOW) return 0.0;
  if (crest >= CLICK_CREST_HIGH) return 1.0;
  return (crest - CLICK_CREST_LOW) / (CLICK_CREST_HIGH - CLICK_CREST_LOW);
}

}  // namespace zp

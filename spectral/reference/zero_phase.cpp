// Zero-phase analysis and synthesis of one windowed frame. Analysis keeps each
// bin's phase and turns the magnitude spectrum alone into the zero-phase
// signal; synthesis turns the (rewritten) zero-phase signal back into a
// magnitude spectrum, clamped at zero, and gives every bin its phase again.
#include <cmath>

#include "spectral/reference/workspace.h"

namespace zp {

void TransformWorkspace::zero_phase_analyze() {
  forward_transform();
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    // A bin whose real part is zero (either sign) or NaN keeps the phase of
    // the last frame in which it was not, so atan2 never sees (0, 0).
    const double re = spectrum_re[k];
    if (re < 0.0 || re > 0.0) {
      phase[k] = std::atan2(spectrum_im[k], re);
    }
    spectrum_re[k] = std::pow(magnitude[k], 1.0);
    spectrum_im[k] = 0.0;
  }
  inverse_transform();
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    zero_phase[n] = synthesis_output[n] * INVERSE_FRAME_SIZE;
  }
}

void TransformWorkspace::zero_phase_synthesize() {
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    fft_input[n] = zero_phase[n];
  }
  forward_transform();
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    // Zero, negative and NaN real parts all become 0: the new magnitude.
    if (!(work_re[k] > 0.0)) {
      work_re[k] = 0.0;
    }
    magnitude[k] = work_re[k];
  }
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    spectrum_re[k] = std::cos(phase[k]) * magnitude[k];
    spectrum_im[k] = std::sin(phase[k]) * magnitude[k];
  }
  inverse_transform();
}

}  // namespace zp

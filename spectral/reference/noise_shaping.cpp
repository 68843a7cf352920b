// The shaped step on the reference workspace. With every noise[k] equal to 1
// each operation is the one zero_phase_analyze and zero_phase_synthesize do,
// so the result is theirs bit for bit.
#include "spectral/reference/noise_shaping.h"

#include <cmath>
#include <cstddef>

namespace zp {

namespace {

// Bin k of the 512-point spectrum has the noise of bin min(k, 512 - k).
double noise_at(const BinArray& noise, std::size_t k) {
  return noise[k < BIN_COUNT ? k : FRAME_SIZE - k];
}

}  // namespace

void zero_phase_analyze_whitened(TransformWorkspace& ws, const BinArray& noise) {
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    const double re = ws.spectrum_re[k];
    if (re < 0.0 || re > 0.0) {
      ws.phase[k] = std::atan2(ws.spectrum_im[k], re);
    }
    ws.spectrum_re[k] = ws.magnitude[k] / noise_at(noise, k);
    ws.spectrum_im[k] = 0.0;
  }
  ws.inverse_transform();
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) {
    ws.zero_phase[n] = ws.synthesis_output[n] * INVERSE_FRAME_SIZE;
  }
}

void zero_phase_synthesize_shaped(TransformWorkspace& ws, const BinArray& noise) {
  for (std::size_t n = 0; n < FRAME_SIZE; ++n) ws.fft_input[n] = ws.zero_phase[n];
  ws.forward_transform();
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    const double whitened = (ws.work_re[k] > 0.0) ? ws.work_re[k] : 0.0;
    ws.magnitude[k] = whitened * noise_at(noise, k);
  }
  for (std::size_t k = 0; k < FRAME_SIZE; ++k) {
    ws.spectrum_re[k] = std::cos(ws.phase[k]) * ws.magnitude[k];
    ws.spectrum_im[k] = std::sin(ws.phase[k]) * ws.magnitude[k];
  }
  ws.inverse_transform();
}

void process_frame_shaped(TransformWorkspace& ws, const OriginRule& rule, NoiseShaper& shaper) {
  ws.forward_transform();
  shaper.update(ws.magnitude.data());
  zero_phase_analyze_whitened(ws, shaper.shape());
  ws.apply_origin_rule(rule);
  zero_phase_synthesize_shaped(ws, shaper.shape());
}

}  // namespace zp

// The shaped step written the slow, literal way (whitened spectrum through the
// inverse transform, the rewritten zero-phase signal through the forward one),
// as the reference that faster formulations are checked against. With every
// noise[k] equal to 1 each operation is the one zero_phase_analyze and
// zero_phase_synthesize do, so the result is theirs bit for bit.
#include "spectral/noise_shaping.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zp {

namespace {

// Bin k of the 512-point spectrum has the noise of bin min(k, 512 - k).
double noise_at(const BinArray& noise, std::size_t k) {
  return noise[k < BIN_COUNT ? k : FRAME_SIZE - k];
}

}  // namespace

// The mean, rounded, may exceed every bin of a flat noise by an ulp; held at
// most at the loudest bin, a flat noise stays exactly itself.
void whitening_shape(const BinArray& noise, BinArray& shape) {
  double partial[4] = {noise[0], noise[0], noise[0], noise[0]};
  for (std::size_t k = 0; k + 4 <= BIN_COUNT; k += 4) {
    for (std::size_t j = 0; j < 4; ++j) partial[j] = noise[k + j] > partial[j] ? noise[k + j] : partial[j];
  }
  double loudest = noise[BIN_COUNT - 1];
  for (const double p : partial) loudest = p > loudest ? p : loudest;
  const double mean = sum_in_order(noise) / BIN_COUNT;
  const double hold = mean < loudest ? mean : loudest;
  for (std::size_t k = 0; k < BIN_COUNT; ++k) shape[k] = noise[k] < hold ? hold : noise[k];
}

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

void NoiseShaper::reset() {
  estimate_.reset();
  whitening_shape(estimate_.noise(), shape_);
}

void NoiseShaper::update(const double* magnitude) {
  estimate_.update(magnitude);
  whitening_shape(estimate_.noise(), shape_);
}

void NoiseShaper::whiten(const double* magnitude, double* whitened) {
  update(magnitude);
  for (std::size_t k = 0; k < BIN_COUNT; ++k) whitened[k] = magnitude[k] / shape_[k];
}

void NoiseShaper::reshape(const double* magnitude, double delta, double* out) const {
  for (std::size_t k = 0; k < BIN_COUNT; ++k) {
    const double m = magnitude[k] + delta * shape_[k];
    out[k] = m > 0.0 ? m : 0.0;
  }
}

void process_frame_shaped(TransformWorkspace& ws, const OriginRule& rule, NoiseShaper& shaper) {
  ws.forward_transform();
  shaper.update(ws.magnitude.data());
  zero_phase_analyze_whitened(ws, shaper.shape());
  rule.apply(ws);
  zero_phase_synthesize_shaped(ws, shaper.shape());
}

}  // namespace zp

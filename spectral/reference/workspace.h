// The reference formulation of the spectral engine, the oracle that tests hold
// the fast engine (spectral/zero_phase_engine.h) to; only tests link it. The workspace
// holds the transform's tables and working arrays, the per-bin phase and the
// arrays the frame step touches (fft_input, zero_phase, synthesis_output);
// every operation acts on them in place: four transforms and atan2/cos/sin.
#pragma once

#include <array>
#include <cstdint>

#include "spectral/frame_constants.h"
#include "spectral/origin_rule.h"

namespace zp {

inline constexpr int TWIDDLE_COUNT = FRAME_SIZE / 2;
inline constexpr double ANGLE_STEP = 0.01227184630308513;  // 2*pi/512, bits 0x3F8921FB54442D18

using SlotArray = std::array<double, SLOT_COUNT>;

struct TransformWorkspace {
  SlotArray cos_table{};  // slots 0..255: cos(i * angle_step)
  SlotArray sin_table{};  // slots 0..255: sin(i * angle_step)
  SlotArray work_re{};    // butterflies of both transforms work here in place
  SlotArray work_im{};
  SlotArray spectrum_re{};  // forward result; inverse input
  SlotArray spectrum_im{};
  SlotArray fft_input{};         // real input of the forward transform
  SlotArray synthesis_output{};  // real result of the inverse transform, unscaled
  SlotArray magnitude{};
  SlotArray phase{};       // radians, -pi..pi; the only value carried across frames
  SlotArray zero_phase{};  // the current frame's zero-phase signal
  double angle_step = 0.0;
  std::int32_t stage_count = 0;
  std::array<std::int32_t, FRAME_SIZE> bit_reverse{};

  // Transform (transform.cpp). transform_init runs once before anything else.
  void transform_init();
  void build_bit_reverse();
  void build_twiddles();
  void forward_transform();  // fft_input -> spectrum, work, magnitude
  void inverse_transform();  // spectrum -> synthesis_output (real part), no 1/512

  // Zero-phase analysis and synthesis of one frame (zero_phase.cpp).
  void zero_phase_analyze();     // fft_input -> phase, zero_phase
  void zero_phase_synthesize();  // zero_phase, phase -> synthesis_output (512 x frame)

  // Origin rules: rewrite zero_phase[0] only (origin_rule.cpp).
  void replace_origin_adjacent();
  void replace_origin_pitch(std::int32_t lag_begin, std::int32_t lag_end);
  void apply_origin_rule(const OriginRule& rule);
};

}  // namespace zp

// The order of one frame: analysis, the origin rule as a change of lag 0,
// synthesis, or the windowed frame itself where the suppressor leaves it as
// it is.
#include "spectral/zero_phase_engine.h"

#include "spectral/kernel_dispatch.h"
#include "spectral/pitch_origin.h"

namespace zp {

ZeroPhaseEngine::ZeroPhaseEngine(std::int32_t window_denominator, OriginRule rule, SimdPath path)
    : rule_(rule),
      path_(path),
      kernels_(&frame_kernels_for(path)),
      window_(portable_window(window_denominator)),
      shaping_(path) {}

void ZeroPhaseEngine::set_noise_shaping(bool on, std::int32_t sample_rate) {
  shaping_.set(on, sample_rate);
}

void ZeroPhaseEngine::start_denoiser(std::int32_t sample_rate, bool clicks_only) {
  denoiser_.emplace(sample_rate, path_, clicks_only);
}

void ZeroPhaseEngine::set_denoise_controls(double limit_db, double strength) {
  if (denoiser_) denoiser_->set_controls(limit_db, strength);
}

void ZeroPhaseEngine::process_frame(const double* frame, double* synthesis) {
  // The denoise mode reads the powers and the frame's measures too, taken in
  // analysis' own passes, which also write the frame's synthesis should the
  // suppressor leave it as it is.
  FrameMeasures measures{};
  if (denoiser_) {
    measures = kernels_->analyze_measured(state_, window_.data(), frame, synthesis);
  } else {
    kernels_->analyze(state_, window_.data(), frame);
  }
  NoiseShaper* const shaper = denoiser_ ? nullptr : shaping_.active();
  if (shaper != nullptr) {
    // The rule reads the whitened magnitudes; |X| waits in unshaped_.
    unshaped_ = state_.magnitude;
    shaper->whiten(unshaped_.data(), state_.magnitude.data());
  }
  double delta = 0.0;
  switch (rule_.kind) {
    case OriginRule::Kind::adjacent:
      delta = denoiser_ ? measures.delta : kernels_->adjacent_delta(state_);
      break;
    case OriginRule::Kind::pitch:
      kernels_->zero_phase_lags(state_);
      delta = pitch_origin(state_.zero_phase.data(), rule_.lag_begin, rule_.lag_end) -
              state_.zero_phase[0];
      break;
  }
  if (denoiser_) {
    // A frame the suppressor leaves as it is comes back exactly, as analysis
    // wrote it.
    if (!denoiser_->process(state_.power, measures.energy, measures.peak, delta, state_.magnitude.data())) return;
    // The suppressor's magnitudes go to synthesis as they are.
    delta = 0.0;
  } else if (shaper != nullptr) {
    // The new magnitudes max(0, |X| + delta N) go to synthesis as they are.
    shaper->reshape(unshaped_.data(), delta, state_.magnitude.data());
    delta = 0.0;
  }
  kernels_->synthesize(state_, delta, synthesis);
}

}  // namespace zp

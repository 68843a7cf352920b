// The peer both comparisons measure: SpeexDSP's noise suppressor as the
// benchmarks run it (speex_preprocess_run, denoise on, everything else at
// its default, 20 ms frames). Benchmark tools only; no program links it.
#pragma once

#include <speex/speex_preprocess.h>

namespace zp::bench {

class SpeexSuppressor {
 public:
  explicit SpeexSuppressor(int rate)
      : frame_(rate / 50), state_(speex_preprocess_state_init(frame_, rate)) {
    int on = 1;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
  }
  ~SpeexSuppressor() { speex_preprocess_state_destroy(state_); }
  SpeexSuppressor(const SpeexSuppressor&) = delete;
  SpeexSuppressor& operator=(const SpeexSuppressor&) = delete;

  int frame_samples() const { return frame_; }  // 20 ms
  // Cleans one frame of frame_samples() 16-bit samples in place.
  void run(spx_int16_t* frame) { speex_preprocess_run(state_, frame); }

 private:
  int frame_;
  SpeexPreprocessState* state_;
};

}  // namespace zp::bench

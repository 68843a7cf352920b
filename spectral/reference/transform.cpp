// The reference 512-point radix-2 decimation-in-time transform: input loaded
// in bit-reversed order, butterflies in place, output in natural order.
// Twiddles come from tables built once with cos and sin; nothing is allocated.
#include <cmath>

#include "spectral/reference/workspace.h"

namespace zp {

void TransformWorkspace::transform_init() {
  // log(512)/log(2) is 8.999..., so 0.5 is added before truncating.
  stage_count = static_cast<std::int32_t>(std::log(512.0) / std::log(2.0) + 0.5);
  angle_step = ANGLE_STEP;
  build_bit_reverse();
  build_twiddles();
}

void TransformWorkspace::build_bit_reverse() {
  // Doubling construction: the second half of each prefix is the first half
  // shifted by the reversed value of the new top bit.
  bit_reverse[0] = 0;
  bit_reverse[1] = FRAME_SIZE / 2;
  std::int32_t a = 1;
  for (std::int32_t pass = 1; pass < stage_count; ++pass) {
    bit_reverse[static_cast<std::size_t>(2 * a)] = bit_reverse[static_cast<std::size_t>(a)] / 2;
    a *= 2;
    for (std::int32_t j = 1; j < a; ++j) {
      bit_reverse[static_cast<std::size_t>(a + j)] =
          bit_reverse[static_cast<std::size_t>(a)] + bit_reverse[static_cast<std::size_t>(j)];
    }
  }
}

void TransformWorkspace::build_twiddles() {
  // Entries are not snapped: cos_table[128] is cos of the double nearest pi/2.
  for (int i = 0; i < TWIDDLE_COUNT; ++i) {
    const double angle = static_cast<double>(i) * angle_step;
    cos_table[static_cast<std::size_t>(i)] = std::cos(angle);
    sin_table[static_cast<std::size_t>(i)] = std::sin(angle);
  }
}

namespace {

// The butterfly stages shared by both directions. Sign +1 rotates the bottom
// value by e^(-i theta) (forward), -1 by e^(+i theta) (inverse). Every result
// is also stored into out_re / out_im at the same index, inside the butterfly;
// a null out_im keeps the imaginary results in work_im alone.
template <int Sign>
void butterfly_stages(TransformWorkspace& w, SlotArray& out_re, SlotArray* out_im) {
  int half = 1;
  for (int stage = 1; stage <= w.stage_count; ++stage) {
    const int size = 2 * half;
    const int stride = FRAME_SIZE / size;
    for (int j = 0; j < stride; ++j) {
      for (int k = 0; k < half; ++k) {
        const auto top = static_cast<std::size_t>(j * size + k);
        const auto bottom = top + static_cast<std::size_t>(half);
        const auto twiddle = static_cast<std::size_t>(stride * k);
        const double c = w.cos_table[twiddle];
        const double s = w.sin_table[twiddle];
        double tr;
        double ti;
        if constexpr (Sign > 0) {
          tr = w.work_re[bottom] * c + w.work_im[bottom] * s;
          ti = w.work_im[bottom] * c - w.work_re[bottom] * s;
        } else {
          tr = w.work_re[bottom] * c - w.work_im[bottom] * s;
          ti = w.work_im[bottom] * c + w.work_re[bottom] * s;
        }
        w.work_re[bottom] = w.work_re[top] - tr;
        w.work_im[bottom] = w.work_im[top] - ti;
        w.work_re[top] = w.work_re[top] + tr;
        w.work_im[top] = w.work_im[top] + ti;
        out_re[bottom] = w.work_re[bottom];
        out_re[top] = w.work_re[top];
        if (out_im != nullptr) {
          (*out_im)[bottom] = w.work_im[bottom];
          (*out_im)[top] = w.work_im[top];
        }
      }
    }
    half = size;
  }
}

}  // namespace

void TransformWorkspace::forward_transform() {
  for (std::size_t i = 0; i < FRAME_SIZE; ++i) {
    const auto slot = static_cast<std::size_t>(bit_reverse[i]);
    work_re[slot] = fft_input[i];
    work_im[slot] = 0.0;
  }
  butterfly_stages<+1>(*this, spectrum_re, &spectrum_im);
  for (std::size_t i = 0; i < FRAME_SIZE; ++i) {
    magnitude[i] = std::sqrt(work_re[i] * work_re[i] + work_im[i] * work_im[i]);
  }
}

void TransformWorkspace::inverse_transform() {
  for (std::size_t i = 0; i < FRAME_SIZE; ++i) {
    const auto slot = static_cast<std::size_t>(bit_reverse[i]);
    work_re[slot] = spectrum_re[i];
    work_im[slot] = spectrum_im[i];
  }
  butterfly_stages<-1>(*this, synthesis_output, nullptr);
}

}  // namespace zp

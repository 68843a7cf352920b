// The crest factor of the windowed frame, mapped to a share.
#include "spectral/click_gate.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "spectral/frame_constants.h"

namespace zp {

double click_share(const double* frame, const double* window, double energy) {
  // The largest square: a maximum is exact, so any order gives the same.
#if defined(__SSE2__)
  __m128d high0 = _mm_setzero_pd();
  __m128d high1 = _mm_setzero_pd();
  for (std::size_t o = 0; o < FRAME_SIZE; o += 4) {
    const __m128d x0 = _mm_mul_pd(_mm_loadu_pd(frame + o), _mm_loadu_pd(window + o));
    const __m128d x1 = _mm_mul_pd(_mm_loadu_pd(frame + o + 2), _mm_loadu_pd(window + o + 2));
    high0 = _mm_max_pd(high0, _mm_mul_pd(x0, x0));
    high1 = _mm_max_pd(high1, _mm_mul_pd(x1, x1));
  }
  const __m128d high = _mm_max_pd(high0, high1);
  const double peak = _mm_cvtsd_f64(_mm_max_sd(high, _mm_unpackhi_pd(high, high)));
#else
  double peak = 0.0;
  for (std::size_t o = 0; o < FRAME_SIZE; ++o) {
    const double x = frame[o] * window[o];
    const double p = x * x;
    peak = p > peak ? p : peak;
  }
#endif
  if (!(energy > 0.0)) return 0.0;
  const double crest = peak * FRAME_SIZE / energy;
  if (crest <= CLICK_CREST_LOW) return 0.0;
  if (crest >= CLICK_CREST_HIGH) return 1.0;
  return (crest - CLICK_CREST_LOW) / (CLICK_CREST_HIGH - CLICK_CREST_LOW);
}

}  // namespace zp

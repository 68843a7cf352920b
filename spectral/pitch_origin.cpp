// Peak search over the pitch lags with the mirror read and the cut range, in
// two passes: the largest value in the range, over vectors of slots, then
// the first lag that holds it.
#include "spectral/pitch_origin.h"

#include <algorithm>
#include <cstddef>

#include "spectral/engine_tables.h"

namespace zp {
namespace {

constexpr std::int32_t DIRECT_END = FRAME_SIZE / 2 + 1;  // lags 0..256 read their own slot
constexpr std::int32_t MIRROR_END = FRAME_SIZE;          // lags 257..511 read slot 512 - u

// Two doubles, the compiler's vector type: a > b ? a : b is one maximum
// instruction per pair (maxpd on x86), NaN in a giving b as in the scalar.
using Pair = double __attribute__((vector_size(16)));
constexpr int PAIRS = 4;                   // running maxima, independent of each other
constexpr std::int32_t STEP = 2 * PAIRS;  // slots a step reads

Pair load_pair(const double* p) {
  Pair v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

double lag_value(const double* zero_phase, std::int32_t u) {
  if (u < DIRECT_END) return zero_phase[u];
  if (u < MIRROR_END) return zero_phase[FRAME_SIZE - u];
  return 0.0;  // lag 512: outside the frame
}

// `best` raised to the largest value of slots first..last-1 above it; the
// test is strict, so NaN never counts and the result is always `best` or one
// of the slots, bit for bit. The order of a maximum does not matter, so the
// pairs run side by side, and a slot read twice (a range's last step may
// overlap the one before) changes nothing.
double largest(const double* zero_phase, std::int32_t first, std::int32_t last, double best) {
  if (last - first < STEP) {
    for (std::int32_t n = first; n < last; ++n) best = zero_phase[n] > best ? zero_phase[n] : best;
    return best;
  }
  Pair lanes[PAIRS];
  for (Pair& lane : lanes) lane = Pair{best, best};
  for (std::int32_t n = first;; n += STEP) {
    const double* slots = zero_phase + std::min(n, last - STEP);
    for (int p = 0; p < PAIRS; ++p) {
      const Pair v = load_pair(slots + 2 * p);
      lanes[p] = v > lanes[p] ? v : lanes[p];
    }
    if (n + STEP >= last) break;
  }
  for (const Pair& lane : lanes) {
    for (int l = 0; l < 2; ++l) best = lane[l] > best ? lane[l] : best;
  }
  return best;
}

// Whether any of the STEP slots from `slots` on holds `value`.
bool step_holds(const double* slots, double value) {
  const Pair wanted = {value, value};
  auto found = load_pair(slots) == wanted;
  for (int p = 1; p < PAIRS; ++p) found |= load_pair(slots + 2 * p) == wanted;
  return (found[0] | found[1]) != 0;
}

// The slot of first..last-1 nearest its start (Up) or its end (down) that
// holds `value`, or -1. A step at a time, then slot by slot in the step that
// holds it; the last step may overlap the one before, which held nothing.
template <bool Up>
std::int32_t nearest_slot(const double* zero_phase, std::int32_t first, std::int32_t last, double value) {
  std::int32_t from = first;
  std::int32_t to = last;
  if (last - first > STEP) {
    for (std::int32_t n = 0;; n += STEP) {
      const std::int32_t at = Up ? std::min(first + n, last - STEP) : std::max(last - STEP - n, first);
      if (step_holds(zero_phase + at, value)) {
        from = at;
        to = at + STEP;
        break;
      }
      if (n + STEP >= last - first) return -1;
    }
  }
  for (std::int32_t i = 0; i < to - from; ++i) {
    const std::int32_t n = Up ? from + i : to - 1 - i;
    if (zero_phase[n] == value) return n;
  }
  return -1;
}

// The smallest lag of begin..end-1 whose value is `value`, 0 if none.
std::int32_t first_lag_of(const double* zero_phase, std::int32_t begin, std::int32_t end, double value) {
  const std::int32_t direct = nearest_slot<true>(zero_phase, begin, std::min(end, DIRECT_END), value);
  if (direct >= 0) return direct;
  // Lags ascending are slots descending.
  const std::int32_t mirrored =
      nearest_slot<false>(zero_phase, FRAME_SIZE + 1 - end, FRAME_SIZE + 1 - std::max(begin, DIRECT_END), value);
  return mirrored >= 0 ? FRAME_SIZE - mirrored : 0;
}

}  // namespace

double pitch_origin(const double* zero_phase, std::int32_t lag_begin, std::int32_t lag_end) {
  const std::int32_t begin = std::max(lag_begin, 0);
  const std::int32_t end = std::min(lag_end, MIRROR_END);  // lag 512 holds 0.0 and never wins
  // Lags begin..256 in their slots, lags 257..end-1 in slots 512-end+1..255.
  double peak_value = largest(zero_phase, begin, std::min(end, DIRECT_END), 0.0);
  peak_value = largest(zero_phase, FRAME_SIZE + 1 - end, FRAME_SIZE + 1 - std::max(begin, DIRECT_END),
                       peak_value);
  // Only a positive value wins, and among equal values the smallest lag.
  const std::int32_t peak_lag = peak_value > 0.0 ? first_lag_of(zero_phase, begin, end, peak_value) : 0;
  const double estimate = ENGINE_TABLES.compensation[static_cast<std::size_t>(peak_lag)] *
                          lag_value(zero_phase, peak_lag);
  return estimate > zero_phase[0] ? zero_phase[0] : estimate;
}

}  // namespace zp

// The vector layer of the frame kernels. V4, four doubles with + - * / and
// the comparisons < > giving a Mask4, and the few lane moves the kernels
// need; on AVX-512 also V8, its eight-double counterpart. V is the set's
// widest (V8 on AVX-512, V4 elsewhere), LANES its lanes; SV and StageVector
// are the transform stages' vectors. No include guard: like frame_kernel.inc
// it is included once per instruction set, inside that set's namespace and
// target, with ZP_KERNEL_AVX2 defined for AVX2 and ZP_KERNEL_AVX512 as well
// for AVX-512; it includes nothing itself (the including file brings the
// intrinsics). Every lane sees the same IEEE operations whatever the width.

namespace {

// On AVX2 (and where there is no SSE2) V4 is the compiler's vector type; on
// SSE2 a pair of 2-lane registers, since the compiler splits a 4-lane vector
// type poorly there. Either way every lane sees the same IEEE operations.
#if defined(ZP_KERNEL_AVX2) || !defined(__SSE2__)

using V4 = double __attribute__((vector_size(32)));
using Mask4 = long long __attribute__((vector_size(32)));

inline V4 load4(const double* p) {
  V4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, V4 v) { __builtin_memcpy(p, &v, sizeof v); }
inline V4 splat4(double x) { return V4{x, x, x, x}; }
inline V4 select(Mask4 m, V4 a, V4 b) { return m ? a : b; }
inline V4 reversed(V4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }
// {a0 a2 b0 b2} and {a1 a3 b1 b3}
inline V4 even_lanes(V4 a, V4 b) { return __builtin_shufflevector(a, b, 0, 2, 4, 6); }
inline V4 odd_lanes(V4 a, V4 b) { return __builtin_shufflevector(a, b, 1, 3, 5, 7); }
// {a0 b0 a1 b1} and {a2 b2 a3 b3}
inline V4 interleave_low(V4 a, V4 b) { return __builtin_shufflevector(a, b, 0, 4, 1, 5); }
inline V4 interleave_high(V4 a, V4 b) { return __builtin_shufflevector(a, b, 2, 6, 3, 7); }
// Within each half: {a0 b0 a2 b2} and {a1 b1 a3 b3}
inline V4 unpack_low(V4 a, V4 b) { return __builtin_shufflevector(a, b, 0, 4, 2, 6); }
inline V4 unpack_high(V4 a, V4 b) { return __builtin_shufflevector(a, b, 1, 5, 3, 7); }
// {a0 a1 b0 b1} and {a2 a3 b2 b3}
inline V4 low_halves(V4 a, V4 b) { return __builtin_shufflevector(a, b, 0, 1, 4, 5); }
inline V4 high_halves(V4 a, V4 b) { return __builtin_shufflevector(a, b, 2, 3, 6, 7); }
inline double horizontal_sum(V4 v) { return (v[0] + v[1]) + (v[2] + v[3]); }
// {a1 a2 a3 b0}
inline V4 shifted_one(V4 a, V4 b) { return __builtin_shufflevector(a, b, 1, 2, 3, 4); }
#if defined(ZP_KERNEL_AVX2)
inline V4 square_root(V4 v) { return _mm256_sqrt_pd(v); }
// a > b ? a : b, lane by lane (b where either is NaN)
inline V4 larger(V4 a, V4 b) { return _mm256_max_pd(a, b); }
#else
inline V4 square_root(V4 v) {
  return V4{__builtin_sqrt(v[0]), __builtin_sqrt(v[1]), __builtin_sqrt(v[2]), __builtin_sqrt(v[3])};
}
inline V4 larger(V4 a, V4 b) { return a > b ? a : b; }
#endif

#else  // SSE2

struct V4 {
  __m128d lo;
  __m128d hi;
};
struct Mask4 {
  __m128d lo;
  __m128d hi;
};

inline V4 operator+(V4 a, V4 b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline V4 operator-(V4 a, V4 b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
inline V4 operator*(V4 a, V4 b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline V4 operator/(V4 a, V4 b) { return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)}; }
inline V4& operator+=(V4& a, V4 b) { return a = a + b; }
inline Mask4 operator<(V4 a, V4 b) { return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)}; }
inline Mask4 operator>(V4 a, V4 b) { return {_mm_cmpgt_pd(a.lo, b.lo), _mm_cmpgt_pd(a.hi, b.hi)}; }
inline Mask4 operator|(Mask4 a, Mask4 b) { return {_mm_or_pd(a.lo, b.lo), _mm_or_pd(a.hi, b.hi)}; }
inline Mask4 operator&(Mask4 a, Mask4 b) { return {_mm_and_pd(a.lo, b.lo), _mm_and_pd(a.hi, b.hi)}; }

inline V4 load4(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
inline void store(double* p, V4 v) {
  _mm_storeu_pd(p, v.lo);
  _mm_storeu_pd(p + 2, v.hi);
}
inline V4 splat4(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
inline __m128d select2(__m128d m, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
}
inline V4 select(Mask4 m, V4 a, V4 b) { return {select2(m.lo, a.lo, b.lo), select2(m.hi, a.hi, b.hi)}; }
inline V4 reversed(V4 v) { return {_mm_shuffle_pd(v.hi, v.hi, 1), _mm_shuffle_pd(v.lo, v.lo, 1)}; }
inline V4 even_lanes(V4 a, V4 b) { return {_mm_unpacklo_pd(a.lo, a.hi), _mm_unpacklo_pd(b.lo, b.hi)}; }
inline V4 odd_lanes(V4 a, V4 b) { return {_mm_unpackhi_pd(a.lo, a.hi), _mm_unpackhi_pd(b.lo, b.hi)}; }
inline V4 interleave_low(V4 a, V4 b) { return {_mm_unpacklo_pd(a.lo, b.lo), _mm_unpackhi_pd(a.lo, b.lo)}; }
inline V4 interleave_high(V4 a, V4 b) { return {_mm_unpacklo_pd(a.hi, b.hi), _mm_unpackhi_pd(a.hi, b.hi)}; }
inline V4 unpack_low(V4 a, V4 b) { return {_mm_unpacklo_pd(a.lo, b.lo), _mm_unpacklo_pd(a.hi, b.hi)}; }
inline V4 unpack_high(V4 a, V4 b) { return {_mm_unpackhi_pd(a.lo, b.lo), _mm_unpackhi_pd(a.hi, b.hi)}; }
inline V4 low_halves(V4 a, V4 b) { return {a.lo, b.lo}; }
inline V4 high_halves(V4 a, V4 b) { return {a.hi, b.hi}; }
inline double horizontal_sum(V4 v) {
  const double a = _mm_cvtsd_f64(_mm_add_sd(v.lo, _mm_unpackhi_pd(v.lo, v.lo)));
  const double b = _mm_cvtsd_f64(_mm_add_sd(v.hi, _mm_unpackhi_pd(v.hi, v.hi)));
  return a + b;
}
inline V4 square_root(V4 v) { return {_mm_sqrt_pd(v.lo), _mm_sqrt_pd(v.hi)}; }
inline V4 larger(V4 a, V4 b) { return {_mm_max_pd(a.lo, b.lo), _mm_max_pd(a.hi, b.hi)}; }
inline V4 shifted_one(V4 a, V4 b) { return {_mm_shuffle_pd(a.lo, a.hi, 1), _mm_shuffle_pd(a.hi, b.lo, 1)}; }

#endif

#if defined(ZP_KERNEL_AVX512)

// V8: the same operations on eight lanes, the compiler's vector type.
using V8 = double __attribute__((vector_size(64)));
using Mask8 = long long __attribute__((vector_size(64)));

inline V8 load8(const double* p) {
  V8 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, V8 v) { __builtin_memcpy(p, &v, sizeof v); }
inline V8 splat8(double x) { return V8{x, x, x, x, x, x, x, x}; }
inline V8 select(Mask8 m, V8 a, V8 b) { return m ? a : b; }
inline V8 reversed(V8 v) { return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0); }
// {a0 a2 a4 a6 b0 b2 b4 b6} and {a1 a3 a5 a7 b1 b3 b5 b7}
inline V8 even_lanes(V8 a, V8 b) { return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14); }
inline V8 odd_lanes(V8 a, V8 b) { return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15); }
// {a0 b0 a1 b1 a2 b2 a3 b3} and {a4 b4 a5 b5 a6 b6 a7 b7}
inline V8 interleave_low(V8 a, V8 b) { return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
inline V8 interleave_high(V8 a, V8 b) { return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15); }
// Lanes From..From+3 of a followed by b: {a4 a5 a6 a7} for 4, {a5 a6 a7 b0} for 5.
template <int From>
inline V4 four_lanes(V8 a, V8 b) { return __builtin_shufflevector(a, b, From, From + 1, From + 2, From + 3); }
// Every lane taken (the masked form: the plain one reads an undefined vector,
// which GCC warns of).
inline V8 square_root(V8 v) { return _mm512_mask_sqrt_pd(v, static_cast<__mmask8>(0xff), v); }
inline V8 larger(V8 a, V8 b) { return _mm512_mask_max_pd(a, static_cast<__mmask8>(0xff), a, b); }

// The widest vector: V8.
using V = V8;
using Mask = Mask8;
inline V load(const double* p) { return load8(p); }
inline V splat(double x) { return splat8(x); }

#else

// The widest vector: V4.
using V = V4;
using Mask = Mask4;
inline V load(const double* p) { return load4(p); }
inline V splat(double x) { return splat4(x); }

#endif
constexpr int LANES = sizeof(V) / sizeof(double);

// The transform's stages run on SV, a vector of SV_LANES doubles with + - *:
// V where it is the compiler's vector type, and SSE2's own 2-lane register
// on SSE2, where a radix-4 butterfly on pairs of registers would not fit the
// 16 registers. Lanes are independent there, so both give the same doubles.
#if defined(ZP_KERNEL_AVX512)
using SV = V8;
// out[4 l + r] = r_r[l]: each lane's four values side by side.
inline void store_transposed(double* out, SV r0, SV r1, SV r2, SV r3) {
  const V8 a_low = interleave_low(r0, r1);  // r0[0] r1[0] r0[1] r1[1] .. r1[3]
  const V8 a_high = interleave_high(r0, r1);
  const V8 b_low = interleave_low(r2, r3);
  const V8 b_high = interleave_high(r2, r3);
  store(out, __builtin_shufflevector(a_low, b_low, 0, 1, 8, 9, 2, 3, 10, 11));
  store(out + 8, __builtin_shufflevector(a_low, b_low, 4, 5, 12, 13, 6, 7, 14, 15));
  store(out + 16, __builtin_shufflevector(a_high, b_high, 0, 1, 8, 9, 2, 3, 10, 11));
  store(out + 24, __builtin_shufflevector(a_high, b_high, 4, 5, 12, 13, 6, 7, 14, 15));
}
#elif defined(ZP_KERNEL_AVX2) || !defined(__SSE2__)
using SV = V4;
inline void store_transposed(double* out, SV r0, SV r1, SV r2, SV r3) {
  const V4 t0 = unpack_low(r0, r1);   // r0[0] r1[0] r0[2] r1[2]
  const V4 t1 = unpack_high(r0, r1);  // r0[1] r1[1] r0[3] r1[3]
  const V4 t2 = unpack_low(r2, r3);
  const V4 t3 = unpack_high(r2, r3);
  store(out, low_halves(t0, t2));
  store(out + 4, low_halves(t1, t3));
  store(out + 8, high_halves(t0, t2));
  store(out + 12, high_halves(t1, t3));
}
#else
using SV = double __attribute__((vector_size(16)));  // __m128d without its attributes
inline void store_transposed(double* out, SV r0, SV r1, SV r2, SV r3) {
  _mm_storeu_pd(out, _mm_unpacklo_pd(r0, r1));
  _mm_storeu_pd(out + 2, _mm_unpacklo_pd(r2, r3));
  _mm_storeu_pd(out + 4, _mm_unpackhi_pd(r0, r1));
  _mm_storeu_pd(out + 6, _mm_unpackhi_pd(r2, r3));
}
#endif
constexpr int SV_LANES = sizeof(SV) / sizeof(double);

// The vector of a stage whose rows hold Points points: SV, or V4 where a
// row is shorter than SV (the stride-4 stage on AVX-512).
template <int Points, bool Narrow = (Points < SV_LANES)>
struct StageVectorOf {
  using type = SV;
};
#if defined(ZP_KERNEL_AVX512)
template <int Points>
struct StageVectorOf<Points, true> {
  using type = V4;
};
#endif
template <int Points>
using StageVector = typename StageVectorOf<Points>::type;

// Loads, stores and splats of any stage vector T. The splat is one
// initialiser: GCC 12 at -O3 vectorised a lane-by-lane one wrongly for
// AVX-512 (the twiddles of the later stages came out wrong).
template <typename T>
inline T load_stage(const double* p) {
  T v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void store_stage(double* p, T v) {
  __builtin_memcpy(p, &v, sizeof v);
}
template <typename T>
inline T splat_stage(double x) {
  if constexpr (sizeof(T) == 8 * sizeof(double)) {
    return T{x, x, x, x, x, x, x, x};
  } else if constexpr (sizeof(T) == 4 * sizeof(double)) {
    return T{x, x, x, x};
  } else {
    return T{x, x};
  }
}

}  // namespace

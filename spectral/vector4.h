// The vector layer of the frame kernels: V4, four doubles with + - * / and
// the comparisons < > giving a Mask4, the few lane moves the kernels need,
// and SV, the transform stages' vector. No include guard: like
// frame_kernel.inc it is included once per instruction set, inside that
// set's namespace and target, with ZP_KERNEL_AVX2 defined for AVX2; it
// includes nothing itself (the including file brings the intrinsics).

namespace {

// On AVX2 (and where there is no SSE2) V4 is the compiler's vector type; on
// SSE2 a pair of 2-lane registers, since the compiler splits a 4-lane vector
// type poorly there. Either way every lane sees the same IEEE operations.
#if defined(ZP_KERNEL_AVX2) || !defined(__SSE2__)

using V4 = double __attribute__((vector_size(32)));
using Mask4 = long long __attribute__((vector_size(32)));

inline V4 load(const double* p) {
  V4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, V4 v) { __builtin_memcpy(p, &v, sizeof v); }
inline V4 splat(double x) { return V4{x, x, x, x}; }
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
#if defined(ZP_KERNEL_AVX2)
inline V4 square_root(V4 v) { return _mm256_sqrt_pd(v); }
#else
inline V4 square_root(V4 v) {
  return V4{__builtin_sqrt(v[0]), __builtin_sqrt(v[1]), __builtin_sqrt(v[2]), __builtin_sqrt(v[3])};
}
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

inline V4 load(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
inline void store(double* p, V4 v) {
  _mm_storeu_pd(p, v.lo);
  _mm_storeu_pd(p + 2, v.hi);
}
inline V4 splat(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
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

#endif

// The transform's stages run on SV, a vector of SV_LANES doubles with + - *:
// V4 where it is the compiler's vector type, and SSE2's own 2-lane register
// on SSE2, where a radix-4 butterfly on pairs of registers would not fit the
// 16 registers. Lanes are independent there, so both give the same doubles.
#if defined(ZP_KERNEL_AVX2) || !defined(__SSE2__)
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
using SV = __m128d;
inline void store_transposed(double* out, SV r0, SV r1, SV r2, SV r3) {
  _mm_storeu_pd(out, _mm_unpacklo_pd(r0, r1));
  _mm_storeu_pd(out + 2, _mm_unpacklo_pd(r2, r3));
  _mm_storeu_pd(out + 4, _mm_unpackhi_pd(r0, r1));
  _mm_storeu_pd(out + 6, _mm_unpackhi_pd(r2, r3));
}
#endif
constexpr int SV_LANES = sizeof(SV) / sizeof(double);

inline SV load_stage(const double* p) {
  SV v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store_stage(double* p, SV v) { __builtin_memcpy(p, &v, sizeof v); }
inline SV splat_stage(double x) {
  SV v;
  for (int i = 0; i < SV_LANES; ++i) v[i] = x;
  return v;
}

}  // namespace

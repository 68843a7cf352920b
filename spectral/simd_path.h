// Which instruction set the engine's vector loops run on: the fastest the CPU
// has, or one forced (tests and benchmarks). It owns only that choice; the
// loops themselves are the frame, noise and denoise kernels'.
#pragma once

// AVX2 and AVX-512 builds of the loops exist on x86 only; elsewhere the
// baseline runs. A file builds its loops for one of them between its BEGIN
// and END, after every #include, so that nothing shared is built for it by
// mistake. Neither target lets the compiler fuse a multiply and an add.
#if defined(__x86_64__) || defined(__i386__)
#define ZP_HAVE_AVX2_KERNELS 1
#define ZP_HAVE_AVX512_KERNELS 1
#if defined(__clang__)
#define ZP_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ZP_END_AVX2 _Pragma("clang attribute pop")
#define ZP_BEGIN_AVX512 \
  _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512vl,avx512dq\"))), apply_to = function)")
#define ZP_END_AVX512 _Pragma("clang attribute pop")
#else
#define ZP_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ZP_END_AVX2 _Pragma("GCC pop_options")
#define ZP_BEGIN_AVX512 \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512vl,avx512dq,no-fma\")")
#define ZP_END_AVX512 _Pragma("GCC pop_options")
#endif
#endif

namespace zp {

// automatic: the fastest set the CPU has. The others force a set, each
// needing the ones before it (avx512 means AVX-512 F, VL and DQ).
enum class SimdPath { automatic, baseline, avx2, avx512 };

// Every set a path can force, in order: tests and benchmarks run each.
inline constexpr SimdPath SIMD_SETS[] = {SimdPath::baseline, SimdPath::avx2, SimdPath::avx512};

// False for a set the CPU lacks; automatic and baseline are always available.
bool simd_path_available(SimdPath path);

// The set that runs for path: the path itself where the CPU has it, else the
// best set below it that the CPU has; automatic runs fastest, or the best
// set below it that the CPU has. Never automatic.
SimdPath simd_path_run(SimdPath path, SimdPath fastest);

}  // namespace zp

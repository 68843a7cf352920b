// Which instruction set the engine's vector loops run on: the best the CPU
// has, or one forced (tests and benchmarks). It owns only that choice; the
// loops themselves are the frame kernels' and the noise kernels'.
#pragma once

// AVX2 builds of the loops exist on x86 only; elsewhere the baseline runs.
// A file builds its AVX2 loops between ZP_BEGIN_AVX2 and ZP_END_AVX2, after
// every #include, so that nothing shared is built for AVX2 by mistake.
#if defined(__x86_64__) || defined(__i386__)
#define ZP_HAVE_AVX2_KERNELS 1
#if defined(__clang__)
#define ZP_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ZP_END_AVX2 _Pragma("clang attribute pop")
#else
#define ZP_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ZP_END_AVX2 _Pragma("GCC pop_options")
#endif
#endif

namespace zp {

enum class SimdPath { automatic, baseline, avx2 };

// False for avx2 on a CPU without it; the others are always available.
bool simd_path_available(SimdPath path);

// Whether path runs the AVX2 builds: asked for or automatic, and the CPU has
// it. Otherwise the baseline runs.
bool runs_avx2(SimdPath path);

}  // namespace zp

/* zerophase: speech noise reduction in the zero-phase domain, as a C library.
 * One processor cleans one mono stream; several channels are several
 * processors. This header is the whole public interface: it owns no I/O and
 * no threads. A processor is used by one thread at a time; processors never
 * share state, so each thread may run its own. */
#ifndef ZEROPHASE_H
#define ZEROPHASE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(ZP_SHARED_BUILD)
#define ZP_API __declspec(dllexport)
#elif defined(__GNUC__)
#define ZP_API __attribute__((visibility("default")))
#else
#define ZP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zp_processor zp_processor;

/* The origin rule: the adjacent lag, or the pitch-period lag searched from
 * rate/300 up to rate/100 (as the offline programs do). */
typedef enum { ZP_RULE_LAG1 = 0, ZP_RULE_PITCH = 1 } zp_rule;

/* Lowest and highest sample rates zp_create accepts, in Hz. */
#define ZP_MIN_SAMPLE_RATE 1000
#define ZP_MAX_SAMPLE_RATE 768000

/* A new processor in its initial state; NULL for a rate outside
 * ZP_MIN_SAMPLE_RATE..ZP_MAX_SAMPLE_RATE, an unknown rule, or no memory. */
ZP_API zp_processor *zp_create(int sample_rate, zp_rule rule);

/* Frees the processor; NULL is fine. */
ZP_API void zp_destroy(zp_processor *p);

/* Processes count 16-bit samples: the output runs zp_latency samples behind
 * the input (out[i] lines up with the input given zp_latency samples before
 * in[i]), saturated to the 16-bit range. Pieces of any size give the samples
 * of one call. in may equal out; count 0 touches neither. A NULL processor
 * does nothing. */
ZP_API void zp_process_int16(zp_processor *p, const int16_t *in, int16_t *out, size_t count);

/* The same on samples in [-1, 1] (16-bit values divided by 32768): the same
 * frames without the 16-bit rounding or saturation (out x 32768 is the 16-bit
 * result before truncation). A NaN or infinite sample is processed as 0; in
 * bypass it comes out as it went in. in may equal out. */
ZP_API void zp_process_float(zp_processor *p, const float *in, float *out, size_t count);

/* Non-zero: the output is the input exactly, delayed by zp_latency samples,
 * so switching keeps the stream aligned. Zero: processed output (default).
 * The processing keeps running underneath, so either switch is clean. */
ZP_API void zp_set_bypass(zp_processor *p, int bypass);

/* Non-zero: noise shaping, for coloured noise (pink, brown, hum-like
 * rumble): the processor keeps a running estimate of the noise spectrum and
 * shapes the subtraction like it. Zero: the plain rule, which fits white
 * noise best (default). Switching on starts a fresh estimate: until its
 * window is full (about 2.6 s of input) the output is the plain rule's.
 * Setting what is already set changes nothing, so it may be called before
 * every piece. No allocation. */
ZP_API void zp_set_noise_shaping(zp_processor *p, int on);

/* The delay of the output behind the input, in samples: 512. */
ZP_API int zp_latency(const zp_processor *p);

/* Back to the state after zp_create (bypass and noise shaping off). No
 * allocation. */
ZP_API void zp_reset(zp_processor *p);

/* The library's version, "MAJOR.MINOR.PATCH". */
ZP_API const char *zp_version(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEROPHASE_H */

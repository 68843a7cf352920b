/* zerophase: speech noise reduction in the zero-phase domain, as a C library.
 * One processor cleans one mono stream; several channels are several
 * processors. This header is the whole public interface: it owns no I/O and
 * no threads. A processor is used by one thread at a time; processors never
 * share state, so each thread may run its own.
 *
 * Typical use: a recording cleaned in step with its input, the first
 * zp_latency() outputs dropped and the tail flushed with zp_latency() zeros.
 *
 *   int error;
 *   zp_processor *p = zp_create_with(rate, ZP_RULE_LAG1, ZP_MODE_DENOISE, &error);
 *   if (p == NULL) { fprintf(stderr, "zerophase: %s\n", zp_strerror(error)); return 1; }
 *   size_t delay = (size_t)zp_latency(p);
 *   each piece:  zp_process_int16(p, in, out, n);
 *                write out, less the stream's first `delay` samples
 *   at the end:  zp_process_int16(p, zeros, out, delay);  (delay zero samples)
 *                write out: the input's last `delay` samples, processed
 *   zp_destroy(p);
 */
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

/* What a processor does with each frame:
 * ZP_MODE_RULE      the origin rule alone (with noise shaping if switched
 *                   on), the offline programs' processing: zp_create's mode.
 * ZP_MODE_DENOISE   a speech-preserving suppressor with its own noise
 *                   estimate (it follows steady noise from the first
 *                   frames), to which the origin rule adds the noise it
 *                   finds in a frame holding a click; bounded by the
 *                   attenuation limit and scaled by the strength. */
typedef enum { ZP_MODE_RULE = 0, ZP_MODE_DENOISE = 1 } zp_mode;

/* Why zp_create_with failed; zp_strerror names each. */
#define ZP_OK 0
#define ZP_ERR_SAMPLE_RATE (-1) /* outside ZP_MIN_SAMPLE_RATE..ZP_MAX_SAMPLE_RATE */
#define ZP_ERR_RULE (-2)        /* not a zp_rule */
#define ZP_ERR_MODE (-3)        /* not a zp_mode */
#define ZP_ERR_NO_MEMORY (-4)

/* Default, lowest and highest attenuation limit (the most ZP_MODE_DENOISE
 * takes away from any bin), in dB; and the strength's range and default. */
#define ZP_DEFAULT_ATTENUATION_LIMIT_DB 30.0
#define ZP_MIN_ATTENUATION_LIMIT_DB 0.0
#define ZP_MAX_ATTENUATION_LIMIT_DB 100.0
#define ZP_DEFAULT_STRENGTH 1.0
#define ZP_MIN_STRENGTH 0.0
#define ZP_MAX_STRENGTH 2.0

/* A new processor in its initial state, in ZP_MODE_RULE; NULL for a rate
 * outside ZP_MIN_SAMPLE_RATE..ZP_MAX_SAMPLE_RATE, an unknown rule, or no
 * memory. */
ZP_API zp_processor *zp_create(int sample_rate, zp_rule rule);

/* The same with a mode; on failure NULL, and *error (when error is not
 * NULL) says why: one of the ZP_ERR_ codes, ZP_OK on success. */
ZP_API zp_processor *zp_create_with(int sample_rate, zp_rule rule, zp_mode mode, int *error);

/* A sentence naming an error code of zp_create_with ("sample rate out of
 * range", ...); a static string, never NULL. */
ZP_API const char *zp_strerror(int error);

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
 * The processing keeps running underneath, and each switch fades from one
 * to the other over 5 ms (raised cosine) from the next sample on, so it
 * makes no click; a switch during a fade turns it back from where it is. */
ZP_API void zp_set_bypass(zp_processor *p, int bypass);

/* Non-zero: noise shaping, for coloured noise (pink, brown, hum-like
 * rumble): the processor keeps a running estimate of the noise spectrum and
 * shapes the subtraction like it. Zero: the plain rule, which fits white
 * noise best (default). Switching on starts a fresh estimate: until its
 * window is full (about 2.6 s of input) the output is the plain rule's.
 * Setting what is already set changes nothing, so it may be called before
 * every piece. In ZP_MODE_DENOISE the suppressor's own noise estimate takes
 * its place and this switch has no effect. No allocation. */
ZP_API void zp_set_noise_shaping(zp_processor *p, int on);

/* The most ZP_MODE_DENOISE may lower any part of the spectrum, in dB,
 * clamped to ZP_MIN_ATTENUATION_LIMIT_DB..ZP_MAX_ATTENUATION_LIMIT_DB
 * (default ZP_DEFAULT_ATTENUATION_LIMIT_DB); 0 takes nothing away.
 * No effect in ZP_MODE_RULE. No allocation. */
ZP_API void zp_set_attenuation_limit(zp_processor *p, double db);

/* How hard ZP_MODE_DENOISE suppresses, clamped to ZP_MIN_STRENGTH..
 * ZP_MAX_STRENGTH (default ZP_DEFAULT_STRENGTH): the noise estimate the
 * suppressor removes is scaled by it; 0 takes only clicks away, 1 is the
 * default, 2 removes more at some cost to speech.
 * No effect in ZP_MODE_RULE. No allocation. */
ZP_API void zp_set_strength(zp_processor *p, double strength);

/* The delay of the output behind the input, in samples: 512 in ZP_MODE_RULE
 * and in ZP_MODE_DENOISE below 24000 Hz; 2560 in ZP_MODE_DENOISE from
 * 24000 Hz on, where the suppressor runs in frames of 2048 samples of its
 * own. Fixed for the processor's life. */
ZP_API int zp_latency(const zp_processor *p);

/* Back to the state after creation: same rate, rule and mode; bypass and
 * noise shaping off, attenuation limit and strength at their defaults. No
 * allocation. */
ZP_API void zp_reset(zp_processor *p);

/* The library's version, "MAJOR.MINOR.PATCH". */
ZP_API const char *zp_version(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEROPHASE_H */

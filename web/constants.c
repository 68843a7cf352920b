/* The header's constants as functions of the WebAssembly module, so that the
 * page takes its defaults and ranges from the library it runs rather than
 * from copies. */
#include "capi/zerophase.h"

#define ZP_WEB_EXPORT __attribute__((used, visibility("default")))

/* Default, lowest and highest attenuation limit, in dB. */
ZP_WEB_EXPORT double zp_web_default_attenuation_limit(void) { return ZP_DEFAULT_ATTENUATION_LIMIT_DB; }
ZP_WEB_EXPORT double zp_web_min_attenuation_limit(void) { return ZP_MIN_ATTENUATION_LIMIT_DB; }
ZP_WEB_EXPORT double zp_web_max_attenuation_limit(void) { return ZP_MAX_ATTENUATION_LIMIT_DB; }

/* Default, lowest and highest strength. */
ZP_WEB_EXPORT double zp_web_default_strength(void) { return ZP_DEFAULT_STRENGTH; }
ZP_WEB_EXPORT double zp_web_min_strength(void) { return ZP_MIN_STRENGTH; }
ZP_WEB_EXPORT double zp_web_max_strength(void) { return ZP_MAX_STRENGTH; }

/* Lowest and highest sample rate, in Hz. */
ZP_WEB_EXPORT int zp_web_min_sample_rate(void) { return ZP_MIN_SAMPLE_RATE; }
ZP_WEB_EXPORT int zp_web_max_sample_rate(void) { return ZP_MAX_SAMPLE_RATE; }

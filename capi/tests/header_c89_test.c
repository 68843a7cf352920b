/* zerophase.h compiled as C89 with pedantic errors, linked to the shared
 * library: every function is there with C linkage, and the basic promises
 * hold (version, latency, NULL for a bad rate or rule, bypass as the exact input
 * zp_latency samples late, processing that changes the signal). */
#include <stdio.h>
#include <string.h>

#include <zerophase.h>

#define COUNT 4000

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
  }
}

int main(void) {
  static int16_t in[COUNT], out[COUNT];
  zp_processor *p;
  int i, latency, exact = 1, changed = 0, error = 0;
  unsigned long state = 12345UL;

  check(strcmp(zp_version(), ZP_EXPECTED_VERSION) == 0, "zp_version");
  check(zp_create(0, ZP_RULE_LAG1) == NULL, "rate 0 refused");
  check(zp_create(ZP_MAX_SAMPLE_RATE + 1, ZP_RULE_PITCH) == NULL, "rate too high refused");
  check(zp_create(16000, (zp_rule)2) == NULL, "rule 2 refused");
  check(zp_create(16000, (zp_rule)-1) == NULL, "rule -1 refused");
  check(zp_create_with(16000, (zp_rule)2, ZP_MODE_RULE, &error) == NULL && error == ZP_ERR_RULE,
        "zp_create_with: rule 2 refused with ZP_ERR_RULE");
  check(zp_create_with(16000, ZP_RULE_LAG1, (zp_mode)2, &error) == NULL && error == ZP_ERR_MODE,
        "zp_create_with: mode 2 refused with ZP_ERR_MODE");
  check(strcmp(zp_strerror(ZP_ERR_MODE), zp_strerror(ZP_ERR_RULE)) != 0, "zp_strerror names each code");
  p = zp_create(16000, ZP_RULE_PITCH);
  check(p != NULL, "zp_create(16000, ZP_RULE_PITCH)");
  if (p == NULL) return 1;
  latency = zp_latency(p);
  check(latency == 512, "zp_latency is 512");

  for (i = 0; i < COUNT; ++i) {
    state = (state * 1103515245UL + 12345UL) & 0x7FFFFFFFUL;
    in[i] = (int16_t)((long)(state >> 16) % 16000L - 8000L);
  }
  zp_set_bypass(p, 1);
  zp_process_int16(p, in, out, COUNT);
  for (i = 0; i < COUNT; ++i) {
    if (out[i] != (i < latency ? 0 : in[i - latency])) exact = 0;
  }
  check(exact, "bypass gives the input exactly, zp_latency samples late");

  zp_reset(p);
  zp_set_noise_shaping(p, 1);
  zp_process_int16(p, in, out, COUNT);
  for (i = latency; i < COUNT; ++i) {
    if (out[i] != in[i - latency]) changed = 1;
  }
  check(changed, "processing changes the signal");
  zp_destroy(p);
  zp_destroy(NULL);

  if (failures == 0) printf("zerophase %s from C89: all checks passed\n", zp_version());
  return failures == 0 ? 0 : 1;
}

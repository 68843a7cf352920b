/* What a user of the installed library writes: zp_user_program lag1|pitch
 * input.wav expected.wav reads a mono 16-bit PCM WAV file, cleans it with
 * zerophase.h in place, in pieces of 4096 samples, and compares the result
 * sample for sample with the data samples of expected.wav (an offline
 * program's output for the same input). Exit status 0 when they match. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zerophase.h>

typedef struct {
  int channels, bits;
  long rate;
  int16_t *samples;
  size_t count;
} wav;

static unsigned long le(const unsigned char *b, int n) {
  unsigned long v = 0;
  while (n-- > 0) v = (v << 8) | b[n];
  return v;
}

/* Walks the RIFF chunks: "fmt " for the format, "data" for the samples (cut
 * at the end of the file). Returns 0 on success. */
static int read_wav(const char *path, wav *w) {
  FILE *f = fopen(path, "rb");
  unsigned char *bytes;
  long size, at = 12;
  if (f == NULL || fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 12) return -1;
  rewind(f);
  bytes = malloc((size_t)size);
  if (bytes == NULL || fread(bytes, 1, (size_t)size, f) != (size_t)size) return -1;
  fclose(f);
  memset(w, 0, sizeof *w);
  if (memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0) return -1;
  while (at + 8 <= size) {
    long length = (long)le(bytes + at + 4, 4), body = at + 8;
    if (memcmp(bytes + at, "fmt ", 4) == 0 && body + 16 <= size) {
      w->channels = (int)le(bytes + body + 2, 2);
      w->rate = (long)le(bytes + body + 4, 4);
      w->bits = (int)le(bytes + body + 14, 2);
    } else if (memcmp(bytes + at, "data", 4) == 0) {
      size_t i;
      if (length > size - body) length = size - body;
      w->count = (size_t)length / 2;
      w->samples = malloc(w->count * sizeof *w->samples + 1);
      if (w->samples == NULL) return -1;
      for (i = 0; i < w->count; ++i) w->samples[i] = (int16_t)le(bytes + body + 2 * i, 2);
      free(bytes);
      return w->channels == 1 && w->bits == 16 ? 0 : -1;
    }
    at = body + length + (length & 1);
  }
  free(bytes);
  return -1;
}

int main(int argc, char **argv) {
  wav in, expected;
  zp_processor *p;
  size_t done, i;
  if (argc != 4 || (strcmp(argv[1], "lag1") != 0 && strcmp(argv[1], "pitch") != 0)) {
    fprintf(stderr, "usage: %s lag1|pitch input.wav expected.wav\n", argv[0]);
    return 2;
  }
  if (read_wav(argv[2], &in) != 0 || read_wav(argv[3], &expected) != 0) {
    fprintf(stderr, "cannot read %s or %s as mono 16-bit PCM\n", argv[2], argv[3]);
    return 2;
  }

  p = zp_create((int)in.rate, strcmp(argv[1], "pitch") == 0 ? ZP_RULE_PITCH : ZP_RULE_LAG1);
  if (p == NULL) {
    fprintf(stderr, "zp_create(%ld) failed\n", in.rate);
    return 1;
  }
  for (done = 0; done < in.count; done += 4096) {
    size_t n = in.count - done < 4096 ? in.count - done : 4096;
    zp_process_int16(p, in.samples + done, in.samples + done, n);
  }
  zp_destroy(p);

  if (expected.count != in.count) {
    fprintf(stderr, "%lu samples in, %lu expected\n", (unsigned long)in.count,
            (unsigned long)expected.count);
    return 1;
  }
  for (i = 0; i < in.count; ++i) {
    if (in.samples[i] != expected.samples[i]) {
      fprintf(stderr, "sample %lu: %d, expected %d\n", (unsigned long)i, in.samples[i],
              expected.samples[i]);
      return 1;
    }
  }
  printf("%s %ld Hz: %lu samples equal (zerophase %s)\n", argv[1], in.rate,
         (unsigned long)in.count, zp_version());
  return 0;
}

// measure_demo NAME in.wav out.wav [DELAY]: one line of before/after figures
// for a demo run, with the output read DELAY samples later than the input
// (default PROCESSING_DELAY, the offline programs' 512; zerophase's output is
// in step, 0): the peak level at the clicks, the noise floor in the silent
// stretch (clear of the clicks) and the level of the voiced syllables, all in dBFS.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/demo_signal.h"
#include "tools/wav_file.h"

namespace {

using namespace zp::demo;

constexpr std::int32_t CLICK_REACH = 32;   // samples each side searched for a click's peak
constexpr std::int32_t CLICK_GUARD = 1024; // samples each side kept out of the noise floor

bool read_samples(const char* path, std::vector<double>& samples) {
  const zp::wav_file::Wav16 wav = zp::wav_file::read_wav16(path);
  for (const std::int16_t s : wav.samples) samples.push_back(s / 32768.0);
  return wav.error.empty() && samples.size() >= static_cast<std::size_t>(LENGTH);
}

double dbfs(double level) { return 20.0 * std::log10(level > 1e-9 ? level : 1e-9); }

// Mean over the clicks of each click's peak, read `shift` samples later.
double click_peak(const std::vector<double>& x, std::int32_t shift) {
  double sum = 0.0;
  for (const std::int32_t c : CLICKS) {
    double peak = 0.0;
    for (std::int32_t n = c - CLICK_REACH; n <= c + CLICK_REACH; ++n) {
      peak = std::fmax(peak, std::fabs(x[static_cast<std::size_t>(n + shift)]));
    }
    sum += peak;
  }
  return sum / static_cast<double>(CLICKS.size());
}

bool near_click(std::int32_t n) {
  for (const std::int32_t c : CLICKS) {
    if (n > c - CLICK_GUARD && n < c + CLICK_GUARD) return true;
  }
  return false;
}

double rms(const std::vector<double>& x, std::int32_t shift, bool silence) {
  double sum = 0.0;
  std::int64_t count = 0;
  const auto add = [&](std::int32_t n) {
    const double v = x[static_cast<std::size_t>(n + shift)];
    sum += v * v;
    ++count;
  };
  if (silence) {
    for (std::int32_t n = SILENCE.begin + CLICK_GUARD; n < SILENCE.end - CLICK_GUARD; ++n) {
      if (!near_click(n)) add(n);
    }
  } else {
    for (const Syllable& s : SYLLABLES) {
      for (std::int32_t n = s.span.begin; n < s.span.end; ++n) add(n);
    }
  }
  return std::sqrt(sum / static_cast<double>(count));
}

// The output's delay in samples from its text, 0..PROCESSING_DELAY (the
// measured stretches end at least that far before the end of the input);
// false for anything else.
bool parse_delay(const char* text, std::int32_t& delay) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > PROCESSING_DELAY) return false;
  delay = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> before;
  std::vector<double> after;
  std::int32_t delay = PROCESSING_DELAY;
  if ((argc != 4 && argc != 5) || (argc == 5 && !parse_delay(argv[4], delay)) ||
      !read_samples(argv[2], before) || !read_samples(argv[3], after)) {
    std::fputs("usage: measure_demo NAME in.wav out.wav [DELAY] (both demo-length WAV files;\n"
               "DELAY: the samples the output lags the input by, 0 to 512, 512 by default)\n",
               stderr);
    return 1;
  }
  std::printf(
      "%s: clicks %.1f -> %.1f dBFS peak, noise floor in the silence %.1f -> %.1f dBFS RMS, "
      "voiced syllables %.1f -> %.1f dBFS RMS\n",
      argv[1], dbfs(click_peak(before, 0)), dbfs(click_peak(after, delay)),
      dbfs(rms(before, 0, true)), dbfs(rms(after, delay, true)), dbfs(rms(before, 0, false)),
      dbfs(rms(after, delay, false)));
  return 0;
}

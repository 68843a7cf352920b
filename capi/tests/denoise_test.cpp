// What ZP_MODE_DENOISE does to a signal, through zerophase.h at the usual
// rates: clean speech passes nearly untouched, a steady hum under speech
// falls by a clear margin, a noise that steps up is soon followed, a click
// is taken out, and the attenuation limit and the strength bound how much is
// taken away; the latency, longer from 24 kHz on where the suppressor has a
// frame of its own, is the delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "capi/zerophase.h"

namespace {

using Processor = std::unique_ptr<zp_processor, decltype(&zp_destroy)>;
using Signal = std::vector<double>;

constexpr double TWO_PI = 6.283185307179586;
const int RATES[] = {8000, 16000, 48000};

// Voiced syllables of 0.3 s, 0.3 s of digital silence between them: a
// gliding 110-140 Hz harmonic series under two formants, at about -22 dBFS.
Signal speech_like(int rate, double seconds) {
  Signal s(static_cast<std::size_t>(seconds * rate), 0.0);
  const auto syllable = static_cast<std::size_t>(0.3 * rate);
  const auto period = static_cast<std::size_t>(0.6 * rate);
  double phase = 0.0;
  for (std::size_t n = 0; n < s.size(); ++n) {
    const std::size_t at = n % period;
    const std::size_t index = n / period;
    if (at >= syllable) continue;
    const double u = static_cast<double>(at) / static_cast<double>(syllable);
    const double f0 = 110.0 + 30.0 * u + 10.0 * static_cast<double>(index % 3);
    phase += TWO_PI * f0 / rate;
    const double f1 = 500.0 + 200.0 * static_cast<double>(index % 4);
    const double f2 = 1500.0 + 300.0 * static_cast<double>(index % 3);
    double v = 0.0;
    for (int k = 1; f0 * k < 0.45 * rate && k < 40; ++k) {
      const double f = f0 * k;
      const double a = 1.0 / (1.0 + std::pow((f - f1) / 150.0, 2)) +
                       0.5 / (1.0 + std::pow((f - f2) / 250.0, 2)) + 0.02;
      v += a * std::sin(phase * k + 0.7 * k * k);  // phases spread, as a voice's are
    }
    s[n] = 0.05 * std::sin(3.141592653589793 * u) * v;
  }
  return s;
}

Signal hum(int rate, std::size_t count, double amplitude) {
  Signal h(count);
  for (std::size_t n = 0; n < count; ++n) {
    double v = 0.0;
    for (int k = 1; k <= 10; ++k) v += std::sin(TWO_PI * 50.0 * k * static_cast<double>(n) / rate + k) / k;
    h[n] = amplitude * v;
  }
  return h;
}

// Uniform white noise in -amplitude..amplitude (xorshift64).
Signal white(std::size_t count, double amplitude, std::uint64_t state = 7) {
  Signal noise(count);
  for (double& v : noise) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    v = amplitude * (static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0);
  }
  return noise;
}

Signal plus(Signal a, const Signal& b) {
  for (std::size_t n = 0; n < a.size(); ++n) a[n] += b[n];
  return a;
}

// The input through a fresh denoise processor (lag1) in float, aligned with
// the input (zp_latency dropped), with the controls given.
Signal denoise(const Signal& in, int rate, double limit_db = ZP_DEFAULT_ATTENUATION_LIMIT_DB,
               double strength = ZP_DEFAULT_STRENGTH) {
  int error = 0;
  const Processor p(zp_create_with(rate, ZP_RULE_LAG1, ZP_MODE_DENOISE, &error), &zp_destroy);
  EXPECT_EQ(error, ZP_OK);
  zp_set_attenuation_limit(p.get(), limit_db);
  zp_set_strength(p.get(), strength);
  const auto latency = static_cast<std::size_t>(zp_latency(p.get()));
  std::vector<float> buffer(in.size() + latency, 0.0f);
  for (std::size_t n = 0; n < in.size(); ++n) buffer[n] = static_cast<float>(in[n]);
  zp_process_float(p.get(), buffer.data(), buffer.data(), buffer.size());
  return Signal(buffer.begin() + static_cast<std::ptrdiff_t>(latency), buffer.end());
}

// 10 log10 of x's energy from sample `from` on.
double level_db(const Signal& x, std::size_t from) {
  double energy = 0.0;
  for (std::size_t n = from; n < x.size(); ++n) energy += x[n] * x[n];
  return 10.0 * std::log10(energy);
}

// 10 log10 of the reference's energy over that of (reference - x), from
// sample `from` on.
double snr_db(const Signal& reference, const Signal& x, std::size_t from = 0) {
  double signal = 0.0, error = 0.0;
  for (std::size_t n = from; n < reference.size(); ++n) {
    signal += reference[n] * reference[n];
    error += (reference[n] - x[n]) * (reference[n] - x[n]);
  }
  return 10.0 * std::log10(signal / error);
}

TEST(DenoiseTest, CleanSpeechPassesNearlyUntouched) {
  for (const int rate : RATES) {
    const Signal s = speech_like(rate, 4.0);
    EXPECT_GE(snr_db(s, denoise(s, rate)), 30.0) << rate << " Hz";
    EXPECT_GE(snr_db(s, denoise(s, rate, 30.0, 0.0)), 50.0) << rate << " Hz";
  }
}

// From the second second on, once the estimate has the hum.
TEST(DenoiseTest, SteadyHumUnderSpeechFallsByAClearMargin) {
  for (const int rate : RATES) {
    const Signal s = speech_like(rate, 5.0);
    const Signal x = plus(s, hum(rate, s.size(), 0.02));
    const auto from = static_cast<std::size_t>(rate);
    const double before = snr_db(s, x, from);
    const double after = snr_db(s, denoise(x, rate), from);
    EXPECT_GE(after - before, 5.0) << rate << " Hz: " << before << " dB in, " << after << " out";
  }
}

// Noise under speech that steps up by 12 dB: within half a second of the
// step the estimate has followed it across the spectrum, and from then on
// the noise falls by a clear margin (an estimate that waited out its
// minimum's window would gain about 1 dB there).
TEST(DenoiseTest, ANoiseThatStepsUpIsFollowedWithinHalfASecond) {
  for (const int rate : RATES) {
    const Signal s = speech_like(rate, 5.0);
    Signal noise = white(s.size(), 0.004);
    for (std::size_t n = static_cast<std::size_t>(2.5 * rate); n < noise.size(); ++n) noise[n] *= 4.0;
    const Signal x = plus(s, noise);
    const Signal y = denoise(x, rate);
    // The gain in SNR over 3 to 4 s.
    const auto part = [&](const Signal& v) {
      return Signal(v.begin() + 3 * rate, v.begin() + 4 * rate);
    };
    const double gain = snr_db(part(s), part(y)) - snr_db(part(s), part(x));
    EXPECT_GE(gain, 2.5) << rate << " Hz";
  }
}

// A loud click in a pause: little of it is left; one in a syllable, between
// two frame centres, where speech hides most of it: lowered still. A click
// is one sample, or a burst of noise that decays over 2.5 ms, as long at
// every rate (so at high rates it spans more of a frame).
TEST(DenoiseTest, AClickIsRemoved) {
  for (const int rate : RATES) {
    for (const bool burst : {false, true}) {
      SCOPED_TRACE(burst ? "burst" : "one sample");
      const Signal s = speech_like(rate, 3.0);
      Signal x = s;
      const std::size_t clicks[] = {static_cast<std::size_t>(0.38 * rate),
                                    static_cast<std::size_t>(1.8 * rate)};
      const std::size_t length = burst ? static_cast<std::size_t>(rate / 400) : 1;
      std::uint32_t state = 12345;
      for (const std::size_t c : clicks) {
        for (std::size_t i = 0; i < length; ++i) {
          state = state * 1664525u + 1013904223u;
          const double u = static_cast<double>(state >> 8) / 8388608.0 - 1.0;  // -1..1
          const double decay = std::exp(-5.0 * static_cast<double>(i) / static_cast<double>(length));
          x[c + i] += (i == 0 ? 0.6 : 0.6 * u) * decay;
        }
      }
      const Signal y = denoise(x, rate);
      // The burst keeps little even in the syllable: it stands well above
      // the speech in the bands it fills.
      const double most_left_db[] = {burst ? -13.0 : -10.0, burst ? -10.0 : -1.0};
      for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t c = clicks[i];
        const std::size_t half = static_cast<std::size_t>(rate / 100);  // 10 ms either side
        double in_error = 0.0, out_error = 0.0;
        for (std::size_t n = c - half; n < c + half; ++n) {
          in_error += (x[n] - s[n]) * (x[n] - s[n]);
          out_error += (y[n] - s[n]) * (y[n] - s[n]);
        }
        const double left_db = 10.0 * std::log10(out_error / in_error);
        EXPECT_LE(left_db, most_left_db[i]) << rate << " Hz, sample " << c;
      }
    }
  }
}

// Steady noise alone: after the first second it is lowered, never by more
// than the limit, and more under a higher limit; strength 0 leaves it as it is.
TEST(DenoiseTest, TheAttenuationLimitBoundsTheReduction) {
  for (const int rate : {16000, 48000}) {
    SCOPED_TRACE(rate);
    const Signal noise = white(static_cast<std::size_t>(4 * rate), 0.02);
    const auto from = static_cast<std::size_t>(rate);
    double last = 0.0;
    for (const double limit : {3.0, 6.0, 12.0}) {
      const double reduction = level_db(noise, from) - level_db(denoise(noise, rate, limit), from);
      EXPECT_LE(reduction, limit + 0.5) << limit << " dB";
      EXPECT_GE(reduction, last + 1.0) << limit << " dB";
      last = reduction;
    }
    EXPECT_GE(snr_db(noise, denoise(noise, rate, 30.0, 0.0)), 40.0);
  }
}

// zp_latency per rate and mode, and the delay it reports: switched to bypass
// mid-stream, once the 5 ms fade is over the output is the input exactly,
// that many samples late, whatever the blocks before and after the switch.
TEST(DenoiseTest, TheLatencyIsTheDelayAtEveryRate) {
  struct Case {
    int rate;
    zp_mode mode;
    int latency;
  };
  const Case cases[] = {{8000, ZP_MODE_DENOISE, 512},  {16000, ZP_MODE_DENOISE, 512},
                        {22050, ZP_MODE_DENOISE, 512}, {24000, ZP_MODE_DENOISE, 2560},
                        {44100, ZP_MODE_DENOISE, 2560}, {48000, ZP_MODE_DENOISE, 2560},
                        {48000, ZP_MODE_RULE, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const Processor p(zp_create_with(c.rate, ZP_RULE_LAG1, c.mode, nullptr), &zp_destroy);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(zp_latency(p.get()), c.latency);
    const auto latency = static_cast<std::size_t>(c.latency);
    std::vector<float> in(6 * latency + 3000), out(in.size());
    for (std::size_t n = 0; n < in.size(); ++n) {
      in[n] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(n * n % 9973)));
    }
    const std::size_t switch_at = 3 * latency + 1234;
    std::size_t at = 0;
    for (std::size_t block = 1; at < in.size(); block = block * 7 % 4099 + 1) {
      if (at == switch_at) zp_set_bypass(p.get(), 1);
      const std::size_t end = at < switch_at ? std::min(at + block, switch_at) : std::min(at + block, in.size());
      zp_process_float(p.get(), in.data() + at, out.data() + at, end - at);
      at = end;
    }
    const std::size_t faded = switch_at + static_cast<std::size_t>(c.rate / 200) + 1;
    for (std::size_t n = faded; n < in.size(); ++n) ASSERT_EQ(out[n], in[n - latency]) << "sample " << n;
  }
}

}  // namespace

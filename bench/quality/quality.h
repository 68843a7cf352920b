// The quality benchmark's pieces: test signals (clean speech read from WAV,
// eight noises, mixing at a set SNR), the processors compared (the library's
// modes and rules, SpeexDSP's suppressor, RNNoise) and the scores (SNR,
// segmental SNR and STOI after alignment). A measuring tool only: nothing of
// the library depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/quality/fft.h"
#include "bench/quality/stoi.h"

namespace zpq {

// Signal (stoi.h): samples in [-1, 1).

// signals.cpp
bool read_wav(const std::string& path, Signal& samples, int& rate);
bool write_wav(const std::string& path, const Signal& samples, int rate);
enum class Noise { white, pink, brown, babble, hum, fan, steps, clicks };
inline constexpr Noise NOISES[] = {Noise::white, Noise::pink, Noise::brown, Noise::babble,
                                   Noise::hum,   Noise::fan,  Noise::steps, Noise::clicks};
const char* noise_name(Noise noise);
// Unit-RMS noise of length samples, the same for every call with the same
// arguments; babble is built from talkers (other voices' speech).
Signal make_noise(Noise noise, std::size_t length, int rate, const Signal& talkers);
// speech at -26 dBFS + noise scaled to snr_db (over the whole signal; none
// when noise is null), rounded to 16 bits as a file would hold it.
Signal mix(const Signal& speech, const Signal* noise, double snr_db);

// runners.cpp
enum class Processor { denoise, lag1, lag1_shaped, pitch, pitch_shaped, speexdsp, rnnoise };
inline constexpr Processor PROCESSORS[] = {Processor::denoise, Processor::lag1,     Processor::lag1_shaped,
                                           Processor::pitch,   Processor::pitch_shaped, Processor::speexdsp,
                                           Processor::rnnoise};
const char* processor_name(Processor processor);
// The lags the alignment searches: 0..MAX_LAG samples.
inline constexpr std::size_t MAX_LAG = 1024;
// The processor of that name (processor_name with '_' for ' ', any case); false if none.
bool processor_named(const std::string& name, Processor& processor);
// The denoise mode's controls (zp_set_attenuation_limit, zp_set_strength).
struct DenoiseSettings {
  double attenuation_limit_db;
  double strength;
};
DenoiseSettings default_denoise_settings();
// The processed signal, MAX_LAG samples longer than the input; the library's
// outputs are moved back by their reported latency. Not for rnnoise.
Signal run(Processor processor, const Signal& input, int rate, const DenoiseSettings& denoise);
// RNNoise on many inputs at once, in one node process: outputs[i] for
// inputs[i], as run() gives them, and the seconds RNNoise itself took.
// rnnoise_dir holds rnnoise.mjs and its node_modules; the files between are
// named work_prefix and a suffix. False, with a message, when it cannot run.
bool run_rnnoise(const std::vector<const Signal*>& inputs, int rate, std::vector<Signal>& outputs,
                 const std::string& rnnoise_dir, const std::string& work_prefix, double& seconds, std::string& error);

// score.cpp
struct Score {
  double snr_db;
  double segmental_snr_db;
  double stoi;
  std::int32_t lag;  // samples the output was found to lag the clean speech by
};
// The clean speech as its scores use it: with the spectra of its blocks for
// the alignment's correlation, and STOI's side of it.
class Reference {
 public:
  // clean must outlive the reference.
  Reference(const Signal& clean, int rate);
  const Signal& clean() const { return clean_; }
  const StoiReference& stoi() const { return stoi_; }
  int rate() const { return rate_; }
  // sum(clean[i] y[i + lag]) for lags 0..MAX_LAG.
  std::vector<double> correlation(const Signal& y) const;

 private:
  const Signal& clean_;
  int rate_;
  Fft fft_;
  std::vector<std::vector<std::complex<double>>> blocks_;  // conjugated spectra
  StoiReference stoi_;
};
// Aligns y (MAX_LAG samples longer than the clean speech) to it by
// correlation, with the best gain, then scores it.
Score score(const Reference& reference, const Signal& y);

}  // namespace zpq

// The quality benchmark's pieces: test signals (clean speech read from WAV,
// coloured and babble noise, clicks, mixing at a set SNR), the processors
// compared (the engine's rules with and without noise shaping, SpeexDSP's
// suppressor) and the scores (SNR and segmental SNR after alignment).
// A measuring tool only: nothing of the library depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zpq {

using Signal = std::vector<double>;  // samples in [-1, 1)

// signals.cpp
bool read_wav(const std::string& path, Signal& samples, int& rate);
bool write_wav(const std::string& path, const Signal& samples, int rate);
enum class Noise { white, pink, brown, babble };
const char* noise_name(Noise noise);
// Unit-RMS noise as long as speech; babble is built from speech itself.
Signal make_noise(Noise noise, const Signal& speech, int rate);
// speech + noise scaled to snr_db (over the whole signal) + clicks, rounded to
// 16 bits as a file would hold it.
Signal mix(const Signal& speech, const Signal& noise, double snr_db, int rate);

// runners.cpp
enum class Processor { lag1, lag1_shaped, pitch, pitch_shaped, speexdsp };
inline constexpr Processor PROCESSORS[] = {Processor::lag1, Processor::lag1_shaped,
                                           Processor::pitch, Processor::pitch_shaped,
                                           Processor::speexdsp};
const char* processor_name(Processor processor);
// Zeros pushed after an input (samples), so that any processor's delay is covered.
inline constexpr std::size_t TAIL = 2048;
// x followed by TAIL zeros.
Signal padded(const Signal& x);
// The processed signal, TAIL samples longer than the input (run on padded(input)).
Signal run(Processor processor, const Signal& input, int rate);

// score.cpp
struct Score {
  double snr_db;
  double segmental_snr_db;
  std::int32_t lag;  // samples the output was found to lag the clean speech by
};
// Aligns y (at least 1024 samples longer) to the clean speech (lags 0..1024,
// by correlation) with the best gain, then scores it.
Score score(const Signal& clean, const Signal& y, int rate);

}  // namespace zpq

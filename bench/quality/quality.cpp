// zp_quality speech_8000.wav speech_16000.wav speech_48000.wav [--write DIR]:
// mixes each clean speech file with white, pink, brown and babble noise at 0,
// 5 and 10 dB SNR plus clicks, runs every processor on each mix and prints
// SNR / segmental SNR against the clean speech as a Markdown table, then how
// shaping compares with the targets. --write DIR also writes the 16 kHz pink
// noise mix at 10 dB and its lag1 outputs with and without shaping, for
// spectrograms. Figures, not a test: the exit status only reports bad input.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "bench/quality/quality.h"

namespace {

using namespace zpq;

constexpr Noise NOISES[] = {Noise::white, Noise::pink, Noise::brown, Noise::babble};
constexpr double SNRS_DB[] = {0.0, 5.0, 10.0};

using Key = std::tuple<int, Noise, double, Processor>;

void print_header() {
  std::printf("| rate | noise | SNR in | input");
  for (const Processor p : PROCESSORS) std::printf(" | %s", processor_name(p));
  std::printf(" |\n|---|---|---|---");
  for (std::size_t i = 0; i < std::size(PROCESSORS); ++i) std::printf("|---");
  std::printf("|\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string write_dir;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) {
      write_dir = argv[++i];
    } else {
      paths.emplace_back(argv[i]);
    }
  }
  if (paths.empty()) {
    std::fputs("usage: zp_quality SPEECH.wav... [--write DIR] (mono clean speech files)\n", stderr);
    return 2;
  }
  std::map<Key, Score> scores;
  std::map<int, std::map<Processor, std::int32_t>> lags;
  std::vector<int> rates;
  std::printf("SNR / segmental SNR in dB against the clean speech, after alignment and best gain.\n\n");
  print_header();
  for (const std::string& path : paths) {
    Signal speech;
    int rate = 0;
    if (!read_wav(path, speech, rate)) {
      std::fprintf(stderr, "zp_quality: cannot read %s as a mono WAV file\n", path.c_str());
      return 1;
    }
    rates.push_back(rate);
    for (const Noise noise : NOISES) {
      const Signal unit_noise = make_noise(noise, speech, rate);
      for (const double snr : SNRS_DB) {
        const Signal input = mix(speech, unit_noise, snr, rate);
        // The input is scored as long as the outputs are.
        const Score in = score(speech, padded(input), rate);
        std::printf("| %d | %s | %.0f | %.1f / %.1f", rate, noise_name(noise), snr, in.snr_db,
                    in.segmental_snr_db);
        const bool keep = !write_dir.empty() && rate == 16000 && noise == Noise::pink && snr == 10.0;
        if (keep) write_wav(write_dir + "/pink10_input.wav", input, rate);
        for (const Processor p : PROCESSORS) {
          const Signal y = run(p, input, rate);
          const Score s = score(speech, y, rate);
          scores[{rate, noise, snr, p}] = s;
          lags[rate][p] = s.lag;
          std::printf(" | %.1f / %.1f", s.snr_db, s.segmental_snr_db);
          if (keep && (p == Processor::lag1 || p == Processor::lag1_shaped)) {
            Signal aligned(y.begin() + s.lag, y.begin() + s.lag + static_cast<long>(input.size()));
            write_wav(write_dir + "/pink10_" + (p == Processor::lag1 ? "lag1" : "lag1_shaped") + ".wav",
                      aligned, rate);
          }
        }
        std::printf(" |\n");
        std::fflush(stdout);
      }
    }
  }
  std::printf("\nDelays found (samples):");
  for (const int rate : rates) {
    std::printf(" %d Hz:", rate);
    for (const Processor p : PROCESSORS) std::printf(" %s %d,", processor_name(p), lags[rate][p]);
  }
  std::printf("\n\nTargets, SNR margin in dB at each rate (>= 0: met by that much):\n\n| target |");
  for (const int rate : rates) std::printf(" %d Hz |", rate);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < rates.size(); ++i) std::printf("---|");
  std::printf("\n");
  const auto snr_of = [&](int rate, Noise noise, double snr, Processor p) {
    return scores[{rate, noise, snr, p}].snr_db;
  };
  for (const auto& [shaped, plain] : {std::pair{Processor::lag1_shaped, Processor::lag1},
                                      std::pair{Processor::pitch_shaped, Processor::pitch}}) {
    const auto row = [&](const char* what, auto margin) {
      std::printf("| %s, %s |", processor_name(shaped), what);
      for (const int rate : rates) std::printf(" %+.1f |", margin(rate));
      std::printf("\n");
    };
    // Worst case over the noises and SNRs given of shaped minus `other`.
    const auto worst = [&](int rate, std::initializer_list<Noise> noises,
                           std::initializer_list<double> snrs, Processor other, double allowance) {
      double w = 1e300;
      for (const Noise n : noises) {
        for (const double s : snrs) w = std::min(w, snr_of(rate, n, s, shaped) - snr_of(rate, n, s, other));
      }
      return w + allowance;
    };
    row("pink and brown at 10 dB, >= SpeexDSP", [&](int r) {
      return worst(r, {Noise::pink, Noise::brown}, {10.0}, Processor::speexdsp, 0.0);
    });
    row("white, within 0.3 dB of unshaped", [&](int r) {
      return worst(r, {Noise::white}, {0.0, 5.0, 10.0}, plain, 0.3);
    });
    row("babble, not worse than unshaped", [&](int r) {
      return worst(r, {Noise::babble}, {0.0, 5.0, 10.0}, plain, 0.0);
    });
  }
  return 0;
}

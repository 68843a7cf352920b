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

// Shaped minus unshaped (or minus SpeexDSP) SNR, over the conditions given.
struct Check {
  const char* what;
  double margin_db;  // worst case: positive is the distance by which it is met
};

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
        Signal input_padded = input;
        input_padded.resize(input.size() + 2048, 0.0);
        const Score in = score(speech, input_padded, rate);
        std::printf("| %d | %s | %.0f | %.1f / %.1f", rate, noise_name(noise), snr, in.snr_db,
                    in.segmental_snr_db);
        for (const Processor p : PROCESSORS) {
          const Signal y = run(p, input, rate);
          const Score s = score(speech, y, rate);
          scores[{rate, noise, snr, p}] = s;
          lags[rate][p] = s.lag;
          std::printf(" | %.1f / %.1f", s.snr_db, s.segmental_snr_db);
          const bool keep = !write_dir.empty() && rate == 16000 && noise == Noise::pink && snr == 10.0;
          if (keep && (p == Processor::lag1 || p == Processor::lag1_shaped)) {
            Signal aligned(y.begin() + s.lag, y.begin() + s.lag + static_cast<long>(input.size()));
            write_wav(write_dir + "/pink10_" + (p == Processor::lag1 ? "lag1" : "lag1_shaped") + ".wav",
                      aligned, rate);
            write_wav(write_dir + "/pink10_input.wav", input, rate);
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
  std::printf("\n\nTargets (SNR, worst case over the rates; positive margin = met by that much):\n");
  const auto worst = [&](auto conditions, auto difference) {
    double w = 1e300;
    for (const int rate : rates) {
      for (const Noise noise : NOISES) {
        for (const double snr : SNRS_DB) {
          if (conditions(noise, snr)) w = std::min(w, difference(rate, noise, snr));
        }
      }
    }
    return w;
  };
  const auto snr_of = [&](int rate, Noise noise, double snr, Processor p) {
    return scores[{rate, noise, snr, p}].snr_db;
  };
  for (const auto& [shaped, plain] : {std::pair{Processor::lag1_shaped, Processor::lag1},
                                      std::pair{Processor::pitch_shaped, Processor::pitch}}) {
    const auto vs_speex = [&, shaped = shaped](int r, Noise n, double s) {
      return snr_of(r, n, s, shaped) - snr_of(r, n, s, Processor::speexdsp);
    };
    const auto vs_plain = [&, shaped = shaped, plain = plain](int r, Noise n, double s) {
      return snr_of(r, n, s, shaped) - snr_of(r, n, s, plain);
    };
    const Check checks[] = {
        {"pink and brown at 10 dB: shaped >= SpeexDSP",
         worst([](Noise n, double s) { return s == 10.0 && (n == Noise::pink || n == Noise::brown); },
               vs_speex)},
        {"white: shaped within 0.3 dB of unshaped",
         worst([](Noise n, double) { return n == Noise::white; }, vs_plain) + 0.3},
        {"babble: shaped not worse than unshaped",
         worst([](Noise n, double) { return n == Noise::babble; }, vs_plain)},
    };
    for (const Check& c : checks) {
      std::printf("- %s, %s: %s (margin %+.2f dB)\n", processor_name(shaped), c.what,
                  c.margin_db >= 0.0 ? "met" : "NOT met", c.margin_db);
    }
  }
  return 0;
}

// zp_quality [--quick] [--jobs N] [--rnnoise DIR] [--work DIR] [--write DIR] SPEECH.wav...:
// mixes each clean speech file (mono; any of 8, 16 and 48 kHz; one voice
// each) with eight noises at 0, 5, 10 and 15 dB SNR, runs every processor on
// each mix and on the clean speech itself, and prints, per rate and noise,
// the mean over voices and SNRs of what each processor gained in SNR,
// segmental SNR and STOI against the clean speech, as Markdown tables; then
// the overall means, the conditions where a processor lowered STOI, the
// clean-speech figures and each processor's speed.
//   --quick      the first two voices of each rate, 0 and 10 dB, no RNNoise:
//                a fast check of the same tables.
//   --jobs N     voices processed at once (default 4).
//   --processors NAME,...  only these (denoise, lag1, lag1_shaped, pitch,
//                pitch_shaped, SpeexDSP, RNNoise; any case).
//   --attenuation-limit DB, --strength S: the denoise mode's controls
//                (default: the library's defaults).
//   --rnnoise D  D holds rnnoise.mjs with its node_modules; without it, no RNNoise.
//   --work D     where RNNoise's files go (default: the current folder).
//   --write D    writes the 16 kHz mixes of the first voice with pink, hum and
//                babble noise at 10 dB and each processor's output, aligned.
// Figures, not a test: the exit status only reports bad input. Every figure
// but the speeds is the same on every run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "bench/quality/quality.h"

namespace {

using namespace zpq;

constexpr double SNRS_DB[] = {0.0, 5.0, 10.0, 15.0};
constexpr double QUICK_SNRS_DB[] = {0.0, 10.0};
constexpr std::size_t QUICK_VOICES = 2;
constexpr double STOI_HARM = 0.005;  // a fall in STOI larger than this counts
constexpr double WRITE_SNR_DB = 10.0;
constexpr Noise WRITTEN_NOISES[] = {Noise::pink, Noise::hum, Noise::babble};
// Also the rate whose mixes --write keeps; without a clip at this rate neither speeds nor written
// files come out.
constexpr int SPEED_RATE = 16000;
constexpr double SPEED_SNR_DB = 5.0;

struct Clip {
  std::string voice;
  Signal speech;
};

// Filled by parse and only read afterwards, so the worker threads share it without a lock.
struct Options {
  bool quick = false;
  int jobs = 4;
  std::string rnnoise_dir;
  std::string work_dir = ".";
  std::string write_dir;
  std::vector<Processor> processors;  // empty: all
  DenoiseSettings denoise = default_denoise_settings();
  std::vector<std::string> paths;
};

// One mix of one voice: its noise (none: the clean speech) and SNR.
struct Condition {
  int rate;
  std::optional<Noise> noise;
  // 0.0 as a mere filler when noise is empty; test noise before using it, since 0 dB is also a
  // real mix level.
  double snr_db;
  // Index into the clip list of this rate, so 0 is the first file given at that rate.
  std::size_t voice;
};

// The scores of one condition. outputs lacks an RNNoise entry when that run failed, which is why
// main drops the processor before it looks scores up with at().
struct Result {
  Condition condition;
  Score input;
  std::map<Processor, Score> outputs;
};

// processor_name with '_' for ' '.
std::string file_name(Processor p) {
  std::string name = processor_name(p);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

// Everything one voice at one rate gives: each noise at each SNR and the
// clean speech, through every processor.
struct VoiceJob {
  int rate;
  std::size_t voice;
  // Points into main's map of clips, which must outlive the job and stay unchanged while workers
  // run; a job also reads the other voices there, for the talkers.
  const std::vector<Clip>* clips;
  std::vector<Result> results;
  std::string rnnoise_error;
};

// Whether --write keeps this condition's signals (NOISE10_WHAT.wav).
bool written(const Condition& c, const Options& options) {
  // The exact comparison of doubles holds because both sides come from the same literal, 10.0,
  // which is in the full and the quick SNR list alike. A clean condition fails at c.noise, so
  // write_aligned may dereference it.
  return !options.write_dir.empty() && c.rate == SPEED_RATE && c.voice == 0 && c.noise &&
         c.snr_db == WRITE_SNR_DB &&
         std::find(std::begin(WRITTEN_NOISES), std::end(WRITTEN_NOISES), *c.noise) != std::end(WRITTEN_NOISES);
}

// y from the lag found, as long as the input.
void write_aligned(const Condition& c, const Options& options, const std::string& what, const Signal& y,
                   std::int32_t lag, std::size_t length) {
  // y must hold at least lag + length samples: a lag of 40 on a 16000 sample input copies samples
  // 40 to 16039. The 10 in the file name is fixed text, to be changed together with WRITE_SNR_DB.
  write_wav(options.write_dir + "/" + noise_name(*c.noise) + "10_" + what + ".wav",
            Signal(y.begin() + lag, y.begin() + lag + static_cast<std::ptrdiff_t>(length)), c.rate);
}

// Runs on a worker thread and writes only to its own job. The conditions are scored one by one
// through all processors but RNNoise, whose outputs are added to the same results in one batch at
// the end.
void run_job(VoiceJob& job, const Options& options, const std::vector<Processor>& processors) {
  const Signal& speech = (*job.clips)[job.voice].speech;
  // The other voices of this rate, joined end to end as material for make_noise; the voice itself
  // is kept out so that its own speech does not mask it.
  Signal talkers;
  for (std::size_t v = 0; v < job.clips->size(); ++v) {
    if (v != job.voice) talkers.insert(talkers.end(), (*job.clips)[v].speech.begin(), (*job.clips)[v].speech.end());
  }
  // With a single voice at this rate there is nobody else, so its own speech stands in rather than
  // an empty signal.
  if (talkers.empty()) talkers = speech;
  // Built once per voice and used for every score of the job, as the clean speech is the same
  // under all noises.
  const Reference reference(speech, job.rate);
  // The clean speech comes first, then each noise at each SNR. The results and RNNoise's inputs
  // keep this order, which lets an index match them up later.
  std::vector<Condition> conditions{{job.rate, std::nullopt, 0.0, job.voice}};
  const auto snrs = options.quick ? std::vector<double>(std::begin(QUICK_SNRS_DB), std::end(QUICK_SNRS_DB))
                                  : std::vector<double>(std::begin(SNRS_DB), std::end(SNRS_DB));
  for (const Noise noise : NOISES) {
    for (const double snr : snrs) conditions.push_back({job.rate, noise, snr, job.voice});
  }
  const bool with_rnnoise = std::find(processors.begin(), processors.end(), Processor::rnnoise) != processors.end();
  std::vector<Signal> inputs;  // kept for RNNoise, which takes them all at once
  for (const Condition& c : conditions) {
    Signal noise;
    if (c.noise) noise = make_noise(*c.noise, speech.size(), c.rate, talkers);
    Signal input = mix(speech, c.noise ? &noise : nullptr, c.snr_db);
    Signal padded_input = input;
    // Only the copy that is scored grows by MAX_LAG zeros; the processors, RNNoise and the written
    // file get the input at its own length.
    padded_input.resize(input.size() + MAX_LAG, 0.0);
    Result r{c, score(reference, padded_input), {}};
    if (written(c, options)) write_aligned(c, options, "input", input, 0, input.size());
    for (const Processor p : processors) {
      if (p == Processor::rnnoise) continue;
      const Signal y = run(p, input, c.rate, options.denoise);
      r.outputs[p] = score(reference, y);
      // The lag that the score found for this output is reused here, so the written file starts in
      // step with the input file.
      if (written(c, options)) write_aligned(c, options, file_name(p), y, r.outputs[p].lag, input.size());
    }
    job.results.push_back(std::move(r));
    // The input is moved away, so this must stay the last use of it in the loop. One entry per
    // condition keeps inputs[i] paired with job.results[i].
    if (with_rnnoise) inputs.push_back(std::move(input));
  }
  if (!with_rnnoise) return;
  // Addresses are taken only now that inputs has stopped growing; taken inside the loop above,
  // they would dangle when the vector reallocates.
  std::vector<const Signal*> pointers;
  for (const Signal& x : inputs) pointers.push_back(&x);
  std::vector<Signal> outputs;
  double seconds = 0.0;
  // Rate and voice number keep the files of jobs running at the same time apart: the first voice
  // at 16 kHz gets rnnoise_16000_1 in the work folder.
  const std::string prefix =
      options.work_dir + "/rnnoise_" + std::to_string(job.rate) + "_" + std::to_string(job.voice + 1);
  // On failure the reason stays in the job and the other processors' results stand; main reports
  // it after the workers have ended.
  if (!run_rnnoise(pointers, job.rate, outputs, options.rnnoise_dir, prefix, seconds, job.rnnoise_error)) return;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    Result& r = job.results[i];
    const Score s = r.outputs[Processor::rnnoise] = score(reference, outputs[i]);
    if (written(r.condition, options)) {
      write_aligned(r.condition, options, file_name(Processor::rnnoise), outputs[i], s.lag, inputs[i].size());
    }
  }
}

// A running mean that also keeps the smallest value seen. With no values, value() is NaN and
// lowest is infinity, so an empty cell cannot pass for a zero gain.
struct Mean {
  double sum = 0.0;
  int count = 0;
  double lowest = std::numeric_limits<double>::infinity();
  void add(double v) {
    sum += v;
    ++count;
    lowest = std::min(lowest, v);
  }
  double value() const { return count > 0 ? sum / count : std::nan(""); }
};

// Means of output minus input: an SNR of 5 dB in and 8.5 dB out adds +3.5. Passing an all-zero
// score as the input makes it average the output's own figures instead.
struct Deltas {
  Mean snr, segmental, stoi;
  void add(const Score& in, const Score& out) {
    snr.add(out.snr_db - in.snr_db);
    segmental.add(out.segmental_snr_db - in.segmental_snr_db);
    stoi.add(out.stoi - in.stoi);
  }
};

// Two leading columns, then one per processor. The row printers must walk the same processor list
// in the same order, or cells land under the wrong name.
void print_header(const char* first, const char* second, const std::vector<Processor>& processors) {
  std::printf("| %s | %s |", first, second);
  for (const Processor p : processors) std::printf(" %s |", processor_name(p));
  std::printf("\n|---|---|");
  for (std::size_t i = 0; i < processors.size(); ++i) std::printf("---|");
  std::printf("\n");
}

void print_deltas(const Deltas& d) {
  std::printf(" %+.1f / %+.1f / %+.3f |", d.snr.value(), d.segmental.value(), d.stoi.value());
}

// Returns false on an unknown option, a missing or malformed value, or no speech file at all; main
// then prints the usage. options may be partly filled by then.
bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it again as an option or a path.
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string jobs;
    if (std::strcmp(argv[i], "--quick") == 0) {
      options.quick = true;
    } else if (std::strcmp(argv[i], "--jobs") == 0) {
      if (!value(jobs) || std::atoi(jobs.c_str()) < 1) return false;
      options.jobs = std::atoi(jobs.c_str());
    } else if (std::strcmp(argv[i], "--rnnoise") == 0) {
      if (!value(options.rnnoise_dir)) return false;
    } else if (std::strcmp(argv[i], "--work") == 0) {
      if (!value(options.work_dir)) return false;
    } else if (std::strcmp(argv[i], "--processors") == 0) {
      std::string list;
      if (!value(list)) return false;
      // For "lag1,pitch" the first name ends at comma 4 and at becomes 5; the second ends at the
      // list's size, 10, and at becomes 11, which ends the loop. With <=, an empty list or a
      // trailing comma still hands an empty name to processor_named.
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        Processor p{};
        if (!processor_named(list.substr(at, comma - at), p)) return false;
        options.processors.push_back(p);
        at = comma + 1;
      }
    } else if (std::strcmp(argv[i], "--attenuation-limit") == 0 || std::strcmp(argv[i], "--strength") == 0) {
      // Must be read before value() moves i on to the number. The third character is enough here,
      // as only the two options tested above get this far.
      const bool limit = argv[i][2] == 'a';
      std::string number;
      if (!value(number)) return false;
      char* end = nullptr;
      const double v = std::strtod(number.c_str(), &end);
      // The whole text has to be one finite number: "12dB" stops at the d and is refused, and so
      // are "inf" and "nan".
      if (end == number.c_str() || *end != '\0' || !std::isfinite(v)) return false;
      (limit ? options.denoise.attenuation_limit_db : options.denoise.strength) = v;
    } else if (std::strcmp(argv[i], "--write") == 0) {
      if (!value(options.write_dir)) return false;
    } else if (argv[i][0] == '-') {
      // Comes after all known options, so what is left with a leading dash is refused instead of
      // being opened as a file.
      return false;
    } else {
      options.paths.emplace_back(argv[i]);
    }
  }
  return !options.paths.empty();
}

// The voice's name: the file's name after its third '_' (speech_RATE_N_VOICE.wav), without .wav.
std::string voice_of(const std::string& path) {
  // Without a '/' find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) name.resize(name.size() - 4);
  std::size_t at = 0;
  // In speech_16000_2_f1 the searches stop at 6, 12 and 14, and the rest from 15 is "f1". With
  // fewer than three underscores at ends as npos and the whole name is returned.
  for (int i = 0; i < 3 && at != std::string::npos; ++i) at = name.find('_', at == 0 ? 0 : at + 1);
  return at == std::string::npos ? name : name.substr(at + 1);
}

// Times each processor in turn on this thread, over all 16 kHz voices joined into one mix. main
// calls it after the workers are joined, so they do not compete for the processor.
void print_speeds(const std::map<int, std::vector<Clip>>& clips, const std::vector<Processor>& processors,
                  const Options& options) {
  const auto found = clips.find(SPEED_RATE);
  if (found == clips.end()) return;
  Signal speech;
  for (const Clip& c : found->second) speech.insert(speech.end(), c.speech.begin(), c.speech.end());
  const Signal noise = make_noise(Noise::pink, speech.size(), SPEED_RATE, speech);
  const Signal input = mix(speech, &noise, SPEED_SNR_DB);
  const double audio_seconds = static_cast<double>(input.size()) / SPEED_RATE;
  std::printf("\nSpeed at %d Hz, one core, on %.0f s of pink noise mix (times real time; measured, so it varies "
              "from run to run):\n\n", SPEED_RATE, audio_seconds);
  for (const Processor p : processors) {
    double seconds = 0.0;
    if (p == Processor::rnnoise) {
      std::vector<Signal> outputs;
      std::string error;
      // RNNoise's time is the one run_rnnoise reports, not the clock around the call; if it fails,
      // its line is left out.
      if (!run_rnnoise({&input}, SPEED_RATE, outputs, options.rnnoise_dir, options.work_dir + "/rnnoise_speed",
                       seconds, error)) {
        continue;
      }
    } else {
      // The steady clock cannot jump when the system time is set. The time covers the whole of
      // run, including any setup it does.
      const auto start = std::chrono::steady_clock::now();
      const Signal y = run(p, input, SPEED_RATE, options.denoise);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // 60 s of audio processed in 0.5 s prints as 120x.
    std::printf("- %s: %.0fx%s\n", processor_name(p), audio_seconds / seconds,
                p == Processor::rnnoise ? " (RNNoise itself at 48 kHz in node, without sox and node's start)" : "");
  }
}

}  // namespace

// Reads all clips, scores them in parallel, then gathers and prints on this thread alone. Returns
// 2 for bad usage or no processor left, 1 for an unreadable file and 0 otherwise, even if RNNoise
// failed.
int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fputs("usage: zp_quality [--quick] [--jobs N] [--processors NAME,...] [--attenuation-limit DB]\n"
               "  [--strength S] [--rnnoise DIR] [--work DIR] [--write DIR] SPEECH.wav...\n"
               "processors: denoise lag1 lag1_shaped pitch pitch_shaped SpeexDSP RNNoise\n",
               stderr);
    return 2;
  }
  std::map<int, std::vector<Clip>> clips;  // by rate, in the order given
  for (const std::string& path : options.paths) {
    Clip clip{voice_of(path), {}};
    int rate = 0;
    if (!read_wav(path, clip.speech, rate)) {
      std::fprintf(stderr, "zp_quality: cannot read %s as a mono WAV file\n", path.c_str());
      return 1;
    }
    auto& list = clips[rate];
    // Under --quick, later files of a rate are still read and checked, then dropped. A rate's
    // first clip is always kept, so no list in the map is empty.
    if (!options.quick || list.size() < QUICK_VOICES) list.push_back(std::move(clip));
  }
  // Follows the order of PROCESSORS, not that of --processors, so the columns do not depend on how
  // the option was typed and a name given twice runs once.
  std::vector<Processor> processors;
  for (const Processor p : PROCESSORS) {
    if (p == Processor::rnnoise && (options.quick || options.rnnoise_dir.empty())) continue;
    if (!options.processors.empty() &&
        std::find(options.processors.begin(), options.processors.end(), p) == options.processors.end()) {
      continue;
    }
    processors.push_back(p);
  }

  if (processors.empty()) {
    std::fputs("zp_quality: no processor left to run (RNNoise needs --rnnoise and is left out of --quick)\n", stderr);
    return 2;
  }
  // Complete before the first thread starts: workers hold references into jobs, so it must not
  // grow after this. &list is the address of the vector inside the map, not of a copy.
  std::vector<VoiceJob> jobs;
  for (const auto& [rate, list] : clips) {
    for (std::size_t v = 0; v < list.size(); ++v) jobs.push_back({rate, v, &list, {}, {}});
  }
  // Each next++ hands out a different index, so no two workers get the same job. With 3 jobs and 4
  // workers, one worker draws an index past the end and stops at once.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < options.jobs; ++t) {
    workers.emplace_back([&] {
      for (std::size_t j = next++; j < jobs.size(); j = next++) run_job(jobs[j], options, processors);
    });
  }
  // No result may be read before this. The sums below run in job order, not in order of
  // completion, so thread timing cannot change the rounding of the means.
  for (auto& w : workers) w.join();

  std::string rnnoise_error;
  for (const VoiceJob& job : jobs) {
    if (!job.rnnoise_error.empty() && rnnoise_error.empty()) rnnoise_error = job.rnnoise_error;
  }
  if (!rnnoise_error.empty()) {
    std::fprintf(stderr, "zp_quality: RNNoise left out: %s\n", rnnoise_error.c_str());
    // One failed voice removes RNNoise from every table: the at() lookups below throw when a
    // result lacks a listed processor, and a mean over fewer voices would not compare with the
    // others.
    processors.erase(std::remove(processors.begin(), processors.end(), Processor::rnnoise), processors.end());
  }

  std::printf("Voices:");
  // Names the voices of the lowest rate only, the first key in the map.
  for (const Clip& c : clips.begin()->second) std::printf(" %s", c.voice.c_str());
  std::printf(". SNRs:");
  for (const double s : options.quick ? std::vector<double>(std::begin(QUICK_SNRS_DB), std::end(QUICK_SNRS_DB))
                                      : std::vector<double>(std::begin(SNRS_DB), std::end(SNRS_DB))) {
    std::printf(" %.0f", s);
  }
  std::printf(" dB.%s", options.quick ? " Quick run." : "");
  const DenoiseSettings defaults = default_denoise_settings();
  if (options.denoise.attenuation_limit_db != defaults.attenuation_limit_db ||
      options.denoise.strength != defaults.strength) {
    std::printf(" denoise: attenuation limit %g dB, strength %g (not the defaults).", options.denoise.attenuation_limit_db,
                options.denoise.strength);
  }
  std::printf("\n");
  std::printf("Each cell: the mean over voices and SNRs of the gain in SNR / segmental SNR (dB) / STOI, against\n"
              "the clean speech after alignment and best gain; the input column holds the input's own figures.\n");

  // (rate, noise) -> processor -> deltas; input means; per (rate, noise, snr) STOI deltas.
  std::map<std::pair<int, Noise>, std::map<Processor, Deltas>> by_noise;
  std::map<std::pair<int, Noise>, Deltas> input_by_noise;  // the input's own figures (against zero)
  std::map<Processor, Deltas> overall;
  std::map<int, std::map<Processor, Deltas>> by_rate;
  // Doubles work as keys here because the SNRs are copied unchanged from the constant lists, so
  // equal levels compare exactly equal.
  std::map<double, std::map<Processor, Deltas>> by_snr;
  std::map<int, std::map<Processor, std::int32_t>> clean_lag;  // of the first voice
  // Averages over voices only, unlike the maps above, so that harm at one noise level is not
  // hidden by gains at another.
  std::map<std::tuple<int, Noise, double>, std::map<Processor, Mean>> stoi_change;
  std::map<int, std::map<Processor, std::pair<Mean, Mean>>> clean;  // SNR, STOI
  std::map<int, std::pair<Mean, Mean>> clean_input;
  std::map<Processor, int> harmed_single;  // single-voice conditions where STOI fell
  int single_conditions = 0;
  const Score zero{0.0, 0.0, 0.0, 0};
  for (const VoiceJob& job : jobs) {
    for (const Result& r : job.results) {
      const Condition& c = r.condition;
      // Clean speech goes to its own tables and is left out of all the gains and condition counts.
      if (!c.noise) {
        clean_input[c.rate].first.add(r.input.snr_db);
        clean_input[c.rate].second.add(r.input.stoi);
        for (const Processor p : processors) {
          clean[c.rate][p].first.add(r.outputs.at(p).snr_db);
          clean[c.rate][p].second.add(r.outputs.at(p).stoi);
          if (c.voice == 0) clean_lag[c.rate][p] = r.outputs.at(p).lag;
        }
        continue;
      }
      input_by_noise[{c.rate, *c.noise}].add(zero, r.input);
      ++single_conditions;
      for (const Processor p : processors) {
        by_noise[{c.rate, *c.noise}][p].add(r.input, r.outputs.at(p));
        overall[p].add(r.input, r.outputs.at(p));
        by_rate[c.rate][p].add(r.input, r.outputs.at(p));
        by_snr[c.snr_db][p].add(r.input, r.outputs.at(p));
        stoi_change[{c.rate, *c.noise, c.snr_db}][p].add(r.outputs.at(p).stoi - r.input.stoi);
        // Judged per voice, before averaging: changes of -0.012 and +0.004 count one voice here,
        // while their mean of -0.004 does not count as a harmed condition below.
        if (r.outputs.at(p).stoi - r.input.stoi < -STOI_HARM) ++harmed_single[p];
      }
    }
  }

  for (const auto& [rate, list] : clips) {
    std::printf("\n### %d Hz\n\n", rate);
    print_header("noise", "input", processors);
    for (const Noise noise : NOISES) {
      const Deltas& in = input_by_noise[{rate, noise}];
      std::printf("| %s | %.1f / %.1f / %.3f |", noise_name(noise), in.snr.value(), in.segmental.value(),
                  in.stoi.value());
      for (const Processor p : processors) print_deltas(by_noise[{rate, noise}][p]);
      std::printf("\n");
    }
  }

  // One row: a first cell, the count of conditions, each processor's gains.
  const auto row = [&](const std::string& first, const std::map<Processor, Deltas>& deltas) {
    // The first processor's count serves for the row, since each condition adds once to every
    // processor. One voice at one rate gives 32 in a full run: eight noises at four SNRs.
    std::printf("| %s | %d |", first.c_str(), deltas.begin()->second.snr.count);
    for (const Processor p : processors) print_deltas(deltas.at(p));
    std::printf("\n");
  };
  std::printf("\n### Overall\n\nMean gain per rate and over every condition (SNR / segmental SNR / STOI):\n\n");
  print_header("rate", "conditions", processors);
  for (const auto& [rate, deltas] : by_rate) row(std::to_string(rate), deltas);
  row("all", overall);
  std::printf("\nMean gain per input SNR, over rates, noises and voices:\n\n");
  print_header("SNR in", "conditions", processors);
  for (const auto& [snr, deltas] : by_snr) row(std::to_string(static_cast<int>(snr)) + " dB", deltas);
  std::printf("\nConditions (rate, noise, SNR; mean over voices) where STOI fell more than %.3f below the "
              "input's, of %zu:\n\n", STOI_HARM, stoi_change.size());
  for (const Processor p : processors) {
    std::vector<std::string> harmed;
    // Starts at 0, so a processor that lowered STOI nowhere shows a worst of +0.000.
    double worst = 0.0;
    for (const auto& [key, changes] : stoi_change) {
      const double change = changes.at(p).value();
      if (change < -STOI_HARM) {
        char text[64];
        std::snprintf(text, sizeof text, "%d %s %.0f dB %+.3f", std::get<0>(key), noise_name(std::get<1>(key)),
                      std::get<2>(key), change);
        harmed.emplace_back(text);
      }
      worst = std::min(worst, change);
    }
    std::printf("- %s: %zu (worst %+.3f; for single voices: %d of %d)", processor_name(p), harmed.size(), worst,
                harmed_single[p], single_conditions);
    // The mode being tuned gets the list.
    if (p == Processor::denoise) {
      for (std::size_t i = 0; i < harmed.size(); ++i) std::printf("%s%s", i == 0 ? ": " : ", ", harmed[i].c_str());
    }
    std::printf("\n");
  }

  std::printf("\nClean speech in (no noise): SNR against the clean speech (dB) / STOI, mean over voices, then the\n"
              "lowest voice's:\n\n");
  print_header("rate", "input", processors);
  for (const auto& [rate, by_processor] : clean) {
    std::printf("| %d | %.1f / %.4f |", rate, clean_input[rate].first.value(), clean_input[rate].second.value());
    for (const Processor p : processors) {
      const auto& [snr, stoi] = by_processor.at(p);
      // The two lowest figures are tracked separately and may belong to different voices.
      std::printf(" %.1f / %.4f (%.1f / %.4f) |", snr.value(), stoi.value(), snr.lowest, stoi.lowest);
    }
    std::printf("\n");
  }
  std::printf("\nDelays found on the clean speech of the first voice, in samples (the library's outputs are\n"
              "moved back by its reported latency, so 0 there means it reports its delay exactly):");
  for (const auto& [rate, lags] : clean_lag) {
    std::printf("\n- %d Hz:", rate);
    for (const Processor p : processors) std::printf(" %s %d%s", processor_name(p), lags.at(p), p == processors.back() ? "" : ",");
  }
  std::printf("\n");
  // Puts the tables out before the timing runs start, so they can be read while those go on.
  std::fflush(stdout);
  print_speeds(clips, processors, options);
  return 0;
}

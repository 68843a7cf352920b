// Reads the command line with getopt_long (so option bundling, `--opt=value`
// and `--` behave as in every GNU tool) and checks the combinations.
#include "cli/options.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace zp::cli {
namespace {

// The largest count `-j` accepts. The check in parse_jobs and the error message both read it, so
// they can't disagree.
constexpr unsigned MAX_JOBS = 1024;
// --bitrate's range in kb/s; each codec then keeps to its own.
constexpr double MIN_BITRATE_KBPS = 6.0;
constexpr double MAX_BITRATE_KBPS = 1536.0;
constexpr const char* HINT = "Try 'zerophase --help' for more information.\n";

// Long options without a short form.
enum : int { OPT_FORMAT = 1000, OPT_SUBTYPE, OPT_ATTENUATION_LIMIT, OPT_STRENGTH, OPT_SKIP_EXISTING, OPT_BITRATE };

// The last field is what getopt_long returns. An option with a short form returns its letter, so
// one case serves both spellings; the rest return OPT_ values from 1000 up, beyond any letter. The
// null flag pointers are what make getopt_long return that value instead of storing it. The row of
// zeros ends the table and must stay last. A long name may be shortened while it stays unique:
// `--out` is `--output`, but `--for` fits both `--force` and `--format` and is rejected.
constexpr option LONG_OPTIONS[] = {
    {"mode", required_argument, nullptr, 'm'},    {"rule", required_argument, nullptr, 'r'},
    {"output", required_argument, nullptr, 'o'},
    {"attenuation-limit", required_argument, nullptr, OPT_ATTENUATION_LIMIT},
    {"strength", required_argument, nullptr, OPT_STRENGTH},
    {"noise-shaping", required_argument, nullptr, 'n'},
    {"directory", required_argument, nullptr, 'd'}, {"force", no_argument, nullptr, 'f'},
    {"skip-existing", no_argument, nullptr, OPT_SKIP_EXISTING},
    {"bitrate", required_argument, nullptr, OPT_BITRATE},
    {"jobs", required_argument, nullptr, 'j'},    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},       {"format", required_argument, nullptr, OPT_FORMAT},
    {"subtype", required_argument, nullptr, OPT_SUBTYPE}, {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0},
};
// A letter followed by ':' takes a value. The leading ':' makes getopt_long return ':' for a
// missing value instead of '?', which lets the switch tell "needs a value" from "unknown option".
// A new short option has to be entered here as well as in LONG_OPTIONS.
constexpr const char* SHORT_OPTIONS = ":m:r:n:o:d:fj:qvhV";

// The result carries default options: whatever was parsed before the error is dropped, and the set
// exit_status tells the caller not to run.
ParsedCommandLine usage_error(const std::string& message) {
  ParsedCommandLine out;
  out.exit_status = 2;
  out.text = "zerophase: " + message + "\n" + HINT;
  return out;
}

ParsedCommandLine finished(std::string text) {
  ParsedCommandLine out;
  out.exit_status = 0;
  out.text = std::move(text);
  return out;
}

// Takes the whole text as a plain decimal count from 1 to MAX_JOBS, or gives nothing. 0 is refused
// because Options::jobs uses it for "one per core", which is asked for by leaving `-j` out.
std::optional<unsigned> parse_jobs(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use, so `end` must reach the end of the text:
  // "4x" parses as 4 but stops one short and is refused. Empty text, a sign or a leading space
  // gives an error, as does a number too large for unsigned; 1024 passes and 1025 does not.
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > MAX_JOBS) {
    return std::nullopt;
  }
  return value;
}

// A finite number from `low` to `high`, written in full ("12", "0.5", "1e1").
std::optional<double> parse_number(std::string_view text, double low, double high) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "nan" and "inf". The range test is written as a negated "inside" because
  // each comparison with NaN is false, so NaN fails here, where `value < low || value > high`
  // would let it through.
  if (error != std::errc{} || end != text.data() + text.size() || !(value >= low && value <= high)) {
    return std::nullopt;
  }
  return value;
}

// %g drops trailing zeros, so a limit of 6.0 reads "6" in messages and help, where std::to_string
// would give "6.000000".
std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The option as the user wrote it, for messages: "-x" or "--xyz".
std::string offending_option(int argc, char** argv, int short_option) {
  // getopt_long leaves the offending letter in optopt, so a bad letter inside a bundle is named
  // alone: `-qx` is reported as "-x".
  if (short_option != 0) return std::string("-") + static_cast<char>(short_option);
  // An unknown long name leaves optopt at 0, and optind has already moved past the word, so the
  // word is one before it. It is quoted whole, with any "=value" part.
  const int index = optind - 1;
  return index > 0 && index < argc ? argv[index] : "?";
}

// Gives the first problem found, or nothing when the options fit together. It needs the finished
// Options, since options may come in any order and the inputs are gathered last. An empty output
// or directory means the option was not given.
std::optional<std::string> check_combinations(const Options& o) {
  if (o.inputs.empty()) return "no input file";
  if (!o.output.empty() && !o.directory.empty()) return "-o and -d cannot be used together";
  if (!o.output.empty() && o.inputs.size() > 1) return "-o names one output: give one input, or use -d";
  if (o.force && o.skip_existing) return "-f and --skip-existing cannot be used together";
  const std::string extension = std::filesystem::path(o.output).extension().string();
  // The test for an empty extension must come before substr(1), which throws on an empty string.
  // `-o out.xyz` is refused, but passes with `--format=flac`, because the extension then no longer
  // chooses the format.
  if (o.output != "-" && o.format.container == 0 && !extension.empty() && !format_by_name(extension.substr(1))) {
    return "-o " + o.output + ": unknown extension '" + extension + "'; known: " + container_names() +
           " (or choose the format with --format)";
  }
  int stdin_count = 0;
  for (const std::string& input : o.inputs) stdin_count += input == "-" ? 1 : 0;
  if (stdin_count > 1) return "standard input ('-') can be read only once";
  // output_name_for sends "-" to standard output before it looks at the directory, so `-d` would
  // have no effect on that input.
  if (stdin_count == 1 && !o.directory.empty()) return "-d needs named inputs, not '-'; use -o";
  return std::nullopt;
}

}  // namespace

// Options are handled from left to right, and the first error, `--help` or `--version` ends the
// parse: `-h --bogus` shows the help, `--bogus -h` is an error. When a setting is repeated, the
// last one wins. On success exit_status stays empty. getopt_long may reorder argv while it runs.
ParsedCommandLine parse_command_line(int argc, char** argv) {
  ParsedCommandLine parsed;
  Options& o = parsed.options;
  int implied_subtype = 0;  // the sample type --format's name says, unless --subtype says another
  optind = 0;  // full re-initialisation, so the parser can run more than once
  opterr = 0;  // the messages below name the option and end with the hint
  for (;;) {
    const int c = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (c == -1) break;
    // optarg is null for an option without a value, and a string_view must not be built from null.
    // Otherwise the view points into argv, so it outlives this pass of the loop.
    const std::string_view value = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'm':
        if (const auto mode = mode_named(value)) {
          o.processing.mode = *mode;
        } else {
          return usage_error("unknown mode '" + std::string(value) + "' (denoise or rule)");
        }
        break;
      case 'r':
        if (const auto rule = rule_named(value)) {
          o.processing.rule = *rule;
        } else {
          return usage_error("unknown rule '" + std::string(value) + "' (lag1 or pitch)");
        }
        break;
      case 'n':
        if (value == "on") {
          o.processing.noise_shaping = true;
        } else if (value == "off") {
          o.processing.noise_shaping = false;
        } else {
          return usage_error("-n needs on or off, not '" + std::string(value) + "'");
        }
        break;
      case OPT_ATTENUATION_LIMIT:
        if (const auto db = parse_number(value, ZP_MIN_ATTENUATION_LIMIT_DB, ZP_MAX_ATTENUATION_LIMIT_DB)) {
          o.processing.attenuation_limit_db = *db;
        } else {
          return usage_error("--attenuation-limit needs a number of dB from " +
                             number_text(ZP_MIN_ATTENUATION_LIMIT_DB) + " to " +
                             number_text(ZP_MAX_ATTENUATION_LIMIT_DB) + ", not '" + std::string(value) + "'");
        }
        break;
      case OPT_STRENGTH:
        if (const auto strength = parse_number(value, ZP_MIN_STRENGTH, ZP_MAX_STRENGTH)) {
          o.processing.strength = *strength;
        } else {
          return usage_error("--strength needs a number from " + number_text(ZP_MIN_STRENGTH) + " to " +
                             number_text(ZP_MAX_STRENGTH) + ", not '" + std::string(value) + "'");
        }
        break;
      case OPT_BITRATE:
        if (const auto kbps = parse_number(value, MIN_BITRATE_KBPS, MAX_BITRATE_KBPS)) {
          // Options uses 0 for "not given", and process_file tests for more than 0. The lower
          // bound of 6 keeps an accepted value apart from that.
          o.bitrate_kbps = *kbps;
        } else {
          return usage_error("--bitrate needs kb/s from " + number_text(MIN_BITRATE_KBPS) + " to " +
                             number_text(MAX_BITRATE_KBPS) + ", not '" + std::string(value) + "'");
        }
        break;
      case 'o': o.output = value; break;
      case 'd': o.directory = value; break;
      case 'f': o.force = true; break;
      case OPT_SKIP_EXISTING: o.skip_existing = true; break;
      case 'j':
        if (const auto jobs = parse_jobs(value)) {
          o.jobs = *jobs;
        } else {
          return usage_error("-j needs a number of jobs from 1 to " + std::to_string(MAX_JOBS) +
                             ", not '" + std::string(value) + "'");
        }
        break;
      // `-q` and `-v` set the same field, so the later one wins: `-q -v` is verbose.
      case 'q': o.verbosity = Verbosity::quiet; break;
      case 'v': o.verbosity = Verbosity::verbose; break;
      case OPT_FORMAT:
        if (const auto wish = format_by_name(value)) {
          o.format.container = wish->container;
          // Kept apart from o.format.subtype so the order of the options doesn't matter:
          // `--subtype=FLOAT --format=wav` and the reverse both keep FLOAT.
          implied_subtype = wish->subtype;
        } else {
          return usage_error("unknown format '" + std::string(value) + "'; known: " + container_names());
        }
        break;
      case OPT_SUBTYPE:
        if (const auto subtype = subtype_by_name(value)) {
          o.format.subtype = *subtype;
        } else {
          return usage_error("unknown subtype '" + std::string(value) + "'; known: " + subtype_names());
        }
        break;
      case 'h': return finished(help_text());
      case 'V':
        return finished(std::string("zerophase ") + zp_version() + "\n");
      case ':':
        return usage_error("option '" + offending_option(argc, argv, optopt) + "' needs a value");
      // getopt_long returns '?' for an unknown option and for a shortened long name that fits
      // several.
      default:
        return usage_error("unknown option '" + offending_option(argc, argv, optopt) + "'");
    }
  }
  if (o.format.subtype == 0) o.format.subtype = implied_subtype;
  // getopt_long has moved the operands behind the options, so `a.wav -f b.wav` gives a.wav and
  // b.wav in that order. Words after `--` land here even with a leading dash, and so does a lone
  // "-".
  for (int i = optind; i < argc; ++i) o.inputs.emplace_back(argv[i]);
  if (const auto problem = check_combinations(o)) return usage_error(*problem);
  return parsed;
}

// The ranges and defaults of the attenuation limit and strength come from the ZP_ constants, and
// parse_command_line checks against the same limits, so these follow a change by themselves. The
// other defaults are plain words and must be kept in step with Options by hand.
std::string help_text() {
  return "Usage: zerophase [OPTION]... INPUT...\n"
         "Reduce the noise in speech recordings. Each INPUT is read in any format\n"
         "libsndfile reads and written in the same format, every channel processed\n"
         "on its own, in step with the input and of the same length.\n"
         "\n"
         "Output names: INPUT's name with .zp before its extension, beside it\n"
         "(take.2.wav gives take.2.zp.wav), unless -o or -d says otherwise.\n"
         "An existing file is never replaced without -f, and never by the input.\n"
         "One that is not a regular file is never replaced: a device or FIFO that -o\n"
         "names (such as /dev/null) is written into, any other is refused.\n"
         "'-' is standard input or output.\n"
         "\n"
         "  -m, --mode=MODE      denoise (a suppressor that leaves speech alone where there\n"
         "                       is no noise, with the origin rule for clicks; default)\n"
         "                       or rule (the origin rule alone, with -n's noise shaping)\n"
         "  -r, --rule=RULE      origin rule: lag1 (the adjacent lag, default) or\n"
         "                       pitch (the pitch-period lag)\n"
         "  -n, --noise-shaping=on|off\n"
         "                       in rule mode, shape the subtraction like the noise's\n"
         "                       spectrum, from a running estimate (default on: it helps\n"
         "                       on coloured noise and costs little on white noise)\n"
         "      --attenuation-limit=DB\n"
         "                       in denoise mode, the most taken away, " +
         number_text(ZP_MIN_ATTENUATION_LIMIT_DB) + " to " + number_text(ZP_MAX_ATTENUATION_LIMIT_DB) +
         " dB\n"
         "                       (default " + number_text(ZP_DEFAULT_ATTENUATION_LIMIT_DB) +
         "; 0 takes nothing away)\n"
         "      --strength=S     in denoise mode, how hard it suppresses, " + number_text(ZP_MIN_STRENGTH) +
         " to " + number_text(ZP_MAX_STRENGTH) + "\n"
         "                       (default " + number_text(ZP_DEFAULT_STRENGTH) + "; 0 takes only clicks away)\n"
         "  -o, --output=FILE    write the one INPUT's result to FILE ('-': standard output)\n"
         "  -d, --directory=DIR  write each result into DIR (made if missing) under the\n"
         "                       input's file name\n"
         "  -f, --force          replace existing output files\n"
         "      --skip-existing  leave an input whose output exists, counted as done\n"
         "                       (so a stopped batch resumes with the same command)\n"
         "      --format=NAME    output format (wav, flac, aiff, ogg, opus, mp3, w64, rf64,\n"
         "                       caf, au, ...); default: the input's, or -o's extension\n"
         "      --subtype=NAME   output sample type (PCM_16, PCM_24, PCM_32, FLOAT, DOUBLE,\n"
         "                       VORBIS, ...); default: the input's\n"
         "      --bitrate=KBPS   bitrate of a Vorbis, Opus or MP3 output (default: about\n"
         "                       the input's when it is lossy too)\n"
         "  -j, --jobs=N         process N inputs at once (default: one per core)\n"
         "  -q, --quiet          no progress bar, no closing summary\n"
         "  -v, --verbose        one line per file\n"
         "  -h, --help           show this help and exit\n"
         "  -V, --version        show the version and exit\n"
         "\n"
         "Exit status: 0 when every input was processed, 1 when one or more failed\n"
         "(each is named), 2 for a command-line error.\n";
}

}  // namespace zp::cli

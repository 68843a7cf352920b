// Everything that can be refused is checked before the output is created,
// and everything written goes to a temporary file that becomes the output
// only once it is complete, so a failure leaves nothing behind.
#include "cli/process_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/bitrate.h"
#include "cli/denoise.h"
#include "cli/formats.h"
#include "cli/sound_file.h"
#include "cli/tags.h"

namespace zp::cli {
namespace {

FileResult failed(std::string reason) { return FileResult{std::move(reason), {}, {}}; }

// The settings that shape the result, as the -v line names them.
std::string settings_text(const ProcessorSettings& settings) {
  const std::string rule = std::string("rule ") + rule_name(settings.rule);
  if (settings.mode == ZP_MODE_RULE) {
    return "mode rule, " + rule + ", noise shaping " + (settings.noise_shaping ? "on" : "off");
  }
  char controls[96];
  std::snprintf(controls, sizeof controls, ", attenuation limit %g dB, strength %g", settings.attenuation_limit_db,
                settings.strength);
  return "mode denoise, " + rule + controls;
}

std::string format_name(int format) { return container_name(format) + " " + subtype_name(format); }

std::string folder_of(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? "." : folder.string();
}

std::string unwritable(const SF_INFO& info, const FormatWish& wish) {
  std::string what = wish.subtype != 0 ? subtype_name(wish.subtype) + " samples" : "this sample type";
  if (wish.container != 0) what += " in " + container_name(wish.container);
  return "cannot write " + what + " with " + std::to_string(info.channels) + " channels at " +
         std::to_string(info.samplerate) + " Hz; choose another --format or --subtype";
}

std::string report(const Plan& plan, const SF_INFO& in, int out_format, std::optional<double> bitrate,
                   const Options& options, double seconds, double wall) {
  char kbps[48] = "";
  if (bitrate) std::snprintf(kbps, sizeof kbps, " at about %.0f kb/s", *bitrate);
  char text[320];
  std::snprintf(text, sizeof text, ": %d ch, %d Hz, %.2f s, %s -> %s%s, %s, %.0fx real time", in.channels,
                in.samplerate, seconds, format_name(in.format).c_str(), format_name(out_format).c_str(), kbps,
                settings_text(options.processing).c_str(), wall > 0.0 ? seconds / wall : 0.0);
  const std::string output = plan.output == "-" ? "standard output" : plan.output;
  return display_name(plan.input) + " -> " + output + text;
}

// Opens a device or FIFO that -o names for writing into it, as it still
// is (not replaced in the meantime by a regular file, which would then be
// overwritten without a temporary) and not a terminal. -1 and the reason
// on failure.
int open_in_place(const std::string& path, std::string& problem) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    problem = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    problem = "the output " + path + " is no longer a device or FIFO; run again";
  } else if (::isatty(fd)) {
    problem = "the output " + path + " is a terminal; use a file or a pipe";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// Every frame the input's header promised must have been read: fewer is a
// cut or damaged file, or one that shrank while it was read. More is fine
// for a file (its header is written at the end), not for a stream whose
// header already declared the promised length.
std::string length_problem(sf_count_t done, sf_count_t promised, bool streamed) {
  if (promised < 0 || done == promised || (done > promised && !streamed)) return {};
  if (done < promised) {
    return "reading: the input ended after " + std::to_string(done) + " of the " + std::to_string(promised) +
           " frames its header declares (it is cut or damaged, or became shorter while it was read)";
  }
  return "reading: the input held " + std::to_string(done) + " frames, more than the " + std::to_string(promised) +
         " its header declares, which the streamed output's header already gave";
}

}  // namespace

std::string display_name(const std::string& input) { return input == "-" ? "standard input" : input; }

FileResult process_file(const Plan& plan, const Options& options, TemporaryFiles& temporary_files,
                        Progress& progress, std::size_t slot, unsigned channel_threads) {
  const auto started = std::chrono::steady_clock::now();
  SoundFile in;
  if (std::string reason = open_input(plan.input, in); !reason.empty()) return failed(reason);
  const SF_INFO& info = in.info();
  const std::vector<Tag> tags = read_tags(in.handle());
  std::string processor_problem;
  std::vector<Processor> processors = make_processors(info.samplerate, info.channels, options.processing,
                                                      processor_problem);
  if (processors.empty()) {
    return failed("cannot process " + std::to_string(info.samplerate) + " Hz audio: " + processor_problem);
  }
  const FormatWish wish = format_wish_for(plan.output, options);
  const auto format = choose_output_format(info.format, info.channels, info.samplerate, wish);
  if (!format) return failed(unwritable(info, wish));
  if (std::string refusal = rate_refusal(*format, info.samplerate); !refusal.empty()) return failed(refusal);

  const bool to_stdout = plan.output == "-";
  if (to_stdout && ::isatty(STDOUT_FILENO)) {
    return failed("standard output is a terminal; use -o FILE or a pipe");
  }
  // A device or FIFO is written into as standard output is: streamed, with
  // nothing to rename or take back.
  const bool streamed = to_stdout || plan.in_place;
  std::string temp_path;
  int fd = STDOUT_FILENO;
  if (plan.in_place) {
    std::string problem;
    fd = open_in_place(plan.output, problem);
    if (fd < 0) return failed(problem);
  } else if (!to_stdout) {
    fd = temporary_files.create(plan.output, temp_path);
    if (fd < 0) return failed("cannot create a file in " + folder_of(plan.output) + ": " + std::strerror(errno));
  }
  const bool to_temporary = !streamed;
  SF_INFO out_info{};
  out_info.format = *format;
  out_info.channels = info.channels;
  out_info.samplerate = info.samplerate;
  // The output is exactly as long as the input; only a seekable input's
  // header count can be trusted before the end, and SF_COUNT_MAX is
  // libsndfile's "unknown" (a FLAC stream's, a cut Ogg file's).
  const sf_count_t known_frames = info.seekable && info.frames != SF_COUNT_MAX ? info.frames : -1;
  SoundFile out;
  if (std::string reason = open_output(fd, to_stdout, out_info, known_frames, tags, out); !reason.empty()) {
    if (to_temporary) temporary_files.discard(temp_path);
    const std::string where = to_stdout ? "standard output" : plan.output;
    return failed("cannot write " + format_name(*format) + " to " + where + ": " + reason);
  }
  struct stat earlier {};
  if (to_temporary && ::lstat(plan.output.c_str(), &earlier) == 0) out.write_behind();  // it replaces a file
  // A lossy output at the bitrate asked for, else at about the input's.
  std::optional<double> bitrate;
  if (is_lossy(*format)) {
    std::error_code error;
    const auto bytes = plan.input == "-" ? 0 : std::filesystem::file_size(plan.input, error);
    const auto input_kbps = estimated_bitrate(info.format, error ? 0 : static_cast<std::int64_t>(bytes),
                                              info.frames, info.samplerate);
    const double wanted = options.bitrate_kbps > 0.0 ? options.bitrate_kbps : input_kbps.value_or(0.0);
    if (wanted > 0.0) bitrate = set_bitrate(out.handle(), out_info, wanted);
  }

  progress.begin(slot, known_frames, info.samplerate);
  sf_count_t frames_done = 0;
  std::string reason = denoise(in.handle(), info, out.handle(), processors, channel_threads, [&](sf_count_t done) {
    frames_done = done;
    progress.advance(slot, done);
  });
  if (reason.empty()) reason = length_problem(frames_done, known_frames, streamed);
  std::string warning = in.warning();
  if (reason.empty() && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && info.seekable &&
      info.frames == SF_COUNT_MAX) {
    // libsndfile found no last page to tell the length by: the end is cut or damaged.
    if (frames_done == 0) {
      reason = "reading: the Ogg stream decoded to no frames (it is cut or damaged)";
    } else {
      warning = "the Ogg stream's end is cut or damaged; the " + std::to_string(frames_done) +
                " frames decoded are processed";
    }
  }
  if (frames_done == 0) out.write_header_now();
  const std::string closing = out.close();
  if (reason.empty() && !closing.empty()) reason = "writing: " + closing;
  if (reason.empty() && to_temporary) reason = reopen_check(temp_path, frames_done);
  if (!reason.empty()) {
    if (to_temporary) temporary_files.discard(temp_path);
    return failed(reason);
  }
  if (to_temporary) {
    if (std::string commit = temporary_files.commit(temp_path, plan.output, options.force); !commit.empty()) {
      return failed("cannot write " + plan.output + ": " + commit);
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double seconds = static_cast<double>(frames_done) / info.samplerate;
  std::string line = report(plan, info, *format, bitrate, options, seconds, wall);
  if (options.verbosity == Verbosity::verbose) {
    const std::vector<Tag> lost = tags_lost(out_info, tags);
    for (std::size_t i = 0; i < lost.size(); ++i) line += (i == 0 ? "; tags not kept: " : ", ") + tag_name(lost[i].type);
  }
  return FileResult{{}, line, warning};
}

}  // namespace zp::cli

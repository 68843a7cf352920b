// Output naming and the checks by file identity (device and inode, as
// std::filesystem::equivalent tells it), so another spelling of the same
// file, a link or "./" is caught as well as the same string. Each input is
// looked at once and each output once, so planning stays linear in the
// number of files (a batch may name thousands).
#include "cli/output_plan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

namespace zp::cli {
namespace {

namespace fs = std::filesystem;

// The extension (with its dot) for the output: the input's own, unless
// --format names another format than the input's extension does.
std::string extension_for(const fs::path& input, const Options& options) {
  std::string extension = input.extension().string();
  const FormatWish& wish = options.format;
  if (wish.container == 0) return extension;
  const std::string wished = container_extension(wish.container | wish.subtype);
  const auto current = format_by_name(extension.empty() ? "" : extension.substr(1));
  const auto named = format_by_name(wished);
  if (current && named && current->container == named->container && current->subtype == named->subtype) {
    return extension;
  }
  return "." + wished;
}

// Device and inode of the file a path names (through links), or nothing
// when there is none or it is neither a regular file nor a directory:
// std::filesystem::equivalent calls no device, pipe or socket the same
// file, so a terminal may be both input and output.
using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// Lexically the place a path names (for outputs that do not exist yet).
fs::path place_of(const std::string& path) {
  std::error_code error;
  return fs::weakly_canonical(fs::absolute(path, error), error);
}

// The files planning compares with, each looked at once: the inputs by
// identity and the outputs planned so far by place, each mapped to the first
// input naming it (or the input of the first plan writing there).
struct Seen {
  std::map<FileIdentity, const std::string*> inputs;
  std::map<fs::path, const std::string*> outputs;
};

// An existing output that is not a regular file is never replaced by a
// rename: a character device or FIFO that -o names is written into (set
// in_place), anything else is refused. Empty when the output may go ahead.
std::string special_output(Plan& plan, const fs::file_status& status, const Options& options) {
  if (!fs::exists(status) || fs::is_regular_file(status)) return {};
  const bool device_or_fifo = fs::is_character_file(status) || fs::is_fifo(status);
  if (device_or_fifo && !options.output.empty()) {
    plan.in_place = true;
    return {};
  }
  const char* kind = fs::is_character_file(status) ? "a character device"
                     : fs::is_fifo(status)         ? "a FIFO"
                     : fs::is_block_file(status)   ? "a block device"
                     : fs::is_socket(status)       ? "a socket"
                                                   : "not a regular file";
  std::string refusal = "the output " + plan.output + " is " + kind + ", which is never replaced";
  if (device_or_fifo) refusal += "; name it with -o to write into it";
  return refusal;
}

std::string refusal_for(Plan& plan, const fs::path& place, const Seen& seen, const Options& options) {
  const fs::path output(plan.output);
  if (const auto identity = identity_of(plan.output)) {
    if (const auto found = seen.inputs.find(*identity); found != seen.inputs.end()) {
      const std::string& input = *found->second;
      return input == plan.input ? "the output " + plan.output + " is the input itself"
                                 : "the output " + plan.output + " is the input " + input;
    }
  }
  if (const auto found = seen.outputs.find(place); found != seen.outputs.end()) {
    return "the output " + plan.output + " is also the output of " + *found->second;
  }
  std::error_code error;
  const fs::file_status status = fs::status(output, error);
  if (fs::is_directory(status)) return "the output " + plan.output + " is a directory";
  if (std::string special = special_output(plan, status, options); !special.empty()) return special;
  if (plan.in_place) return {};
  if (fs::is_symlink(fs::symlink_status(output, error)) && !fs::exists(status) && !options.force) {
    return "the output " + plan.output + " is a symbolic link to a missing file; use -f to replace the link";
  }
  if (fs::exists(status) && options.skip_existing) {
    plan.skip = true;
    return {};
  }
  if (fs::exists(status) && !options.force) {
    return "the output " + plan.output + " exists; use -f to replace it";
  }
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  if (!fs::is_directory(folder, error)) {
    return std::string("cannot write into ") + folder.string() + ": " + std::strerror(ENOENT);
  }
  return {};
}

}  // namespace

std::string output_name_for(const std::string& input, const Options& options) {
  if (!options.output.empty()) return options.output;
  if (input == "-") return "-";
  const fs::path path(input);
  const std::string extension = extension_for(path, options);
  if (!options.directory.empty()) {
    return (fs::path(options.directory) / (path.stem().string() + extension)).string();
  }
  return (path.parent_path() / (path.stem().string() + ".zp" + extension)).string();
}

FormatWish format_wish_for(const std::string& output_path, const Options& options) {
  FormatWish wish = options.format;
  if (wish.container == 0 && !options.output.empty() && output_path != "-") {
    const std::string extension = fs::path(output_path).extension().string();
    if (!extension.empty()) {
      if (const auto named = format_by_name(extension.substr(1))) {
        wish.container = named->container;
        if (wish.subtype == 0) wish.subtype = named->subtype;
      }
    }
  }
  return wish;
}

std::vector<Plan> plan_outputs(const Options& options) {
  Seen seen;
  for (const std::string& input : options.inputs) {
    if (input == "-") continue;
    if (const auto identity = identity_of(input)) seen.inputs.emplace(*identity, &input);
  }
  std::vector<Plan> plans;
  plans.reserve(options.inputs.size());
  for (const std::string& input : options.inputs) {
    Plan plan{input, output_name_for(input, options), {}};
    if (plan.output != "-") {
      const fs::path place = place_of(plan.output);
      plan.refusal = refusal_for(plan, place, seen, options);
      seen.outputs.emplace(place, &input);
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

}  // namespace zp::cli

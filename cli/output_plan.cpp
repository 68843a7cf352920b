// Output naming and the checks by file identity (device and inode, through
// std::filesystem::equivalent), so another spelling of the same file, a
// link or "./" is caught as well as the same string.
#include "cli/output_plan.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zp::cli {
namespace {

namespace fs = std::filesystem;

// The extension (with its dot) for the output: the input's own, unless
// --format names a container the input's extension does not.
std::string extension_for(const fs::path& input, const Options& options) {
  std::string extension = input.extension().string();
  if (options.format.container == 0) return extension;
  const auto current = container_by_name(extension.empty() ? "" : extension.substr(1));
  if (current && *current == options.format.container) return extension;
  return std::string(".") + container_extension(options.format.container);
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// Lexically the same place (for outputs that do not exist yet).
bool same_place(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const fs::path x = fs::weakly_canonical(fs::absolute(a, error), error);
  const fs::path y = fs::weakly_canonical(fs::absolute(b, error), error);
  return x == y;
}

std::string refusal_for(const Plan& plan, const std::vector<Plan>& earlier, const Options& options) {
  if (plan.output == "-") return {};
  const fs::path output(plan.output);
  for (const std::string& input : options.inputs) {
    if (input != "-" && same_file(input, output)) {
      return input == plan.input ? "the output " + plan.output + " is the input itself"
                                 : "the output " + plan.output + " is the input " + input;
    }
  }
  for (const Plan& other : earlier) {
    if (other.output != "-" && same_place(other.output, output)) {
      return "the output " + plan.output + " is also the output of " + other.input;
    }
  }
  std::error_code error;
  const fs::file_status status = fs::status(output, error);
  if (fs::is_directory(status)) return "the output " + plan.output + " is a directory";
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
      if (const auto container = container_by_name(extension.substr(1))) wish.container = *container;
    }
  }
  return wish;
}

std::vector<Plan> plan_outputs(const Options& options) {
  std::vector<Plan> plans;
  for (const std::string& input : options.inputs) {
    Plan plan{input, output_name_for(input, options), {}};
    plan.refusal = refusal_for(plan, plans, options);
    plans.push_back(std::move(plan));
  }
  return plans;
}

}  // namespace zp::cli

// The rule that names an offline program's output file after its argument.
// It only builds the name; creating the file, and refusing a name that
// designates the input itself, belong to the offline run.
#pragma once

#include <string>
#include <string_view>

namespace zp {

// The longest prefix of the argument that holds none of '-', '^' and '.',
// followed by "_output.wav". Path separators and spaces belong to the prefix;
// the name has no length limit of its own.
std::string derive_output_name(std::string_view argument);

}  // namespace zp

// Test support: a replacement of the global operator new and delete that
// counts every allocation of the executable it is linked into (link the
// allocation_counter object library). It changes nothing else; tests compare
// the count before and after the code that must not allocate.
#pragma once

#include <cstddef>

namespace zp::testing {

// Allocations through any form of operator new (with or without an
// alignment) since the program started.
std::size_t allocation_count();

}  // namespace zp::testing

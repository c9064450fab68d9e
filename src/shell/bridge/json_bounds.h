#pragma once

#include <cstddef>

#include "base/json/bounded_json.h"

namespace brevo::shell {

// How deep the page's JSON may nest. Real arguments nest a handful of levels; the bound keeps
// every later recursive walk of the value (copying, comparing, dumping) far from the end of a
// thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

// How many items the page's JSON may hold (arrays, objects and commas). The bound keeps a body
// at the size cap from growing into hundreds of MiB and seconds of parsing. The page's largest
// arguments (a replace-all over 3,000 segments, 3,000 segment ids) hold about 10,000.
inline constexpr std::size_t kMaxJsonItems = 256 * 1024;

inline constexpr JsonBounds kCommandJsonBounds{.max_depth = kMaxJsonDepth, .max_items = kMaxJsonItems};

}  // namespace brevo::shell

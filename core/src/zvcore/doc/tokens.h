// Splitting text at white space, as the operands of a /DA string are read.
// Free of the object model, so that the layers above need not see it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv::doc {

// Pieces of UTF-8 text between runs of Unicode white space.
std::vector<std::string> split_tokens(std::string_view text);

}  // namespace zv::doc

// Small internal helpers shared by the document-layer sources.
#pragma once

#include <string>
#include <string_view>

namespace zv::doc {

// qpdf spells dictionary keys with their slash; the library without.
inline std::string slash(std::string_view key) {
  std::string k;
  k.reserve(key.size() + 1);
  k += '/';
  k += key;
  return k;
}

}  // namespace zv::doc

// Reading and writing whole files for the benchmark programs; a failure
// throws, which ends the program with its message.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "zvcore/types.h"

namespace zv::bench {

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace zv::bench

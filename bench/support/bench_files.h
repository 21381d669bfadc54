// Reading and writing whole files for the benchmark programs, and pieces of
// the fixtures they write; a failure throws, which ends the program with its
// message.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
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

// The next number of a small linear congruential generator: fixtures that
// look random and are the same on every run.
inline std::uint32_t next_random(std::uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

// Forty lines of ten words drawn from words with next_random(seed), as the
// text-showing lines of a content stream (each "(...) '", after the text
// block's font, leading and start are set).
inline std::string word_lines(std::span<const char* const> words, std::uint32_t& seed) {
  std::string out;
  for (int line = 0; line < 40; ++line) {
    out += "(";
    for (int w = 0; w < 10; ++w) {
      out += words[next_random(seed) % words.size()];
      out += ' ';
    }
    out += ") '\n";
  }
  return out;
}

}  // namespace zv::bench

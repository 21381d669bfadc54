// Reading and writing whole files for the benchmark programs, and pieces of
// the fixtures they write; a failure throws, which ends the program with its
// message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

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

// Writes objects 1, 2, ... as a classic file with a cross-reference table
// and no object streams, object 1 the catalog: for fixtures written by hand,
// whose objects the object model would keep or parse as they stand.
inline void write_numbered_objects(const std::string& path,
                                   const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  write_file(path, Bytes(out.begin(), out.end()));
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

// Runs fuzz targets over saved inputs without libFuzzer:
//   zv_fuzz_replay TARGET PATH...
// A path is a file or a folder of files. Any crash or sanitizer report
// fails the run; a clean run prints how many inputs it replayed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace zv::fuzz {
namespace {

std::map<std::string, Entry>& targets() {
  static std::map<std::string, Entry> table;
  return table;
}

}  // namespace

bool register_target(const char* name, Entry entry) {
  targets()[name] = entry;
  return true;
}

}  // namespace zv::fuzz

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TARGET PATH...\n", argv[0]);
    return 2;
  }
  const auto& table = zv::fuzz::targets();
  const auto found = table.find(argv[1]);
  if (found == table.end()) {
    std::fprintf(stderr, "unknown target %s\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 2; i < argc; ++i) {
    const fs::path path(argv[i]);
    if (fs::is_directory(path)) {
      for (const auto& e : fs::directory_iterator(path))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (fs::exists(path)) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    found->second(bytes);
  }
  std::printf("%s: replayed %zu inputs\n", argv[1], files.size());
  return 0;
}

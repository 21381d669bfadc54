// zv-bench-folders fixture DIR COUNT   COUNT entries, half of them PDFs
// zv-bench-folders snapshot DIR        the snapshot a folder starts with
// zv-bench-folders scan DIR            one poll that finds every PDF new
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "zvlogic/folders.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: zv-bench-folders fixture DIR COUNT | snapshot DIR | scan DIR\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view command = argv[1];
  const std::filesystem::path dir = argv[2];
  if (command == "fixture" && argc == 4) {
    std::filesystem::create_directories(dir);
    const long count = std::strtol(argv[3], nullptr, 10);
    for (long i = 0; i < count; ++i) {
      const std::string name =
          (i % 2 == 0 ? "scan-" : "note-") + std::to_string(i) + (i % 2 == 0 ? ".pdf" : ".txt");
      std::ofstream(dir / name) << "%PDF-1.7\n" << i << "\n";
    }
    return 0;
  }
  if (command == "snapshot" && argc == 3) {
    const auto snapshot = zv::folders::snapshot_folder(dir);
    std::printf("%zu seen\n", snapshot.seen.size());
    return 0;
  }
  if (command == "scan" && argc == 3) {
    zv::folders::FolderSnapshot snapshot;
    const auto scan = zv::folders::scan_for_new_files(snapshot, dir);
    std::printf("%zu pending, settling %d\n", snapshot.pending.size(), scan.settling ? 1 : 0);
    return 0;
  }
  return usage();
}

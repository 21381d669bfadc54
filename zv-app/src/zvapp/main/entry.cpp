// The program's entry point.
#include <csignal>
#include <string>
#include <vector>

#include "zvapp/main/main.h"

int main(int argc, char** argv) {
  // Writing to a closed pipe must fail as a write error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file size limit must fail with EFBIG, so that the
  // writer removes its partial temporary file, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return zv::main::main(args);
}

// The program's entry point.
#include <csignal>
#include <string>
#include <vector>

#include "main.h"

#if defined(__SANITIZE_ADDRESS__)
// Read by the leak checker of sanitizer builds: fontconfig keeps caches that
// it never frees once the renderer has looked up a font.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv) {
  // Writing to a closed pipe must fail as a write error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return zv::main::main(args);
}

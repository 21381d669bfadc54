/*
 * Brings the process up and turns the parsed command line into an exit status. The language is
 * settled first because the locale repair and the desktop both take it, and the locale is repaired
 * before any command runs. dispatch then visits the command: help and version print and return 0,
 * a usage error returns 2, a service runs headless, and what remains opens the desktop module.
 */
#include "zvapp/main/main.h"

#include <cstdio>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "zvapp/main/handoff.h"
#include "zvapp/main/headless.h"
#include "zvapp/main/locale.h"
#include "zvcore/module.h"
#include "zvcore/pdfium/library.h"
#include "zvlogic/cli.h"
#include "zvlogic/i18n.h"

namespace zv::main {
namespace {

// The single-instance application, from its module.
int run_desktop(std::string_view language, const DesktopStart& start) {
  auto found = module::entry(kDesktopModuleName, kDesktopEntryName);
  if (!found) {
    std::fprintf(stderr, "zorvia: %s\n", found.error().c_str());
    return 1;
  }
  // The lookup yields an untyped address, so the compiler cannot check it against the module: both
  // sides must keep the signature declared in main.h.
  auto entry = reinterpret_cast<decltype(&zv_desktop_main)>(*found);
  // Borrowed pointers into start.files, which outlives the call.
  std::vector<const char*> files;
  files.reserve(start.files.size());
  for (const auto& file : start.files) files.push_back(file.c_str());
  const std::string code(language);
  return entry(code.c_str(), start.program.c_str(), files.data(), files.size());
}

// What the command asks for, printed or run.
int dispatch(std::string_view language, const cli::CliCommand& command,
             std::span<const std::string> argv) {
  return std::visit(
      [&](const auto& c) -> int {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cli::Help>) {
          const std::string text = cli::help_text();
          std::fwrite(text.data(), 1, text.size(), stdout);
          return 0;
        } else if constexpr (std::is_same_v<T, cli::Version>) {
          const std::string line = cli::version_line() + "\n";
          std::fwrite(line.data(), 1, line.size(), stdout);
          return 0;
        } else if constexpr (std::is_same_v<T, cli::UsageError>) {
          const std::string text = cli::usage_text(c);
          std::fwrite(text.data(), 1, text.size(), stderr);
          return 2;
        } else if constexpr (std::is_same_v<T, cli::Service>) {
          return headless::run(c.request);
        } else {
          return run_desktop(language, desktop_start(command, argv));
        }
      },
      command);
}

}  // namespace

int main(std::span<const std::string> argv) {
  const std::string_view language = i18n::init_language();
  repair_locale(language);
  engine::pdfium_library_path();
  // Drops the program name; subspan(1) on an empty span would be undefined.
  const std::span<const std::string> args = argv.empty() ? argv : argv.subspan(1);
  // Parsed outside the try block so that the handler can still name the tool that ran out of
  // memory.
  const cli::CliCommand command = cli::parse_args(args);
  try {
    return dispatch(language, command, argv);
  } catch (const std::bad_alloc&) {
    // What no job caught still ends with a line, not an abort.
    std::string word = "zorvia";
    if (const auto* service = std::get_if<cli::Service>(&command)) {
      word += " " + std::string(cli::command_word(service->request.tool));
    }
    const std::string line = word + ": " + std::string(i18n::tr("job.error.noMemory")) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
}

}  // namespace zv::main

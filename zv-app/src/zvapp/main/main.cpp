#include "zvapp/main/main.h"

#include <cstdio>
#include <type_traits>

#include "zvapp/main/app.h"
#include "zvapp/main/handoff.h"
#include "zvapp/main/headless.h"
#include "zvapp/main/locale.h"
#include "zvcore/pdfium/library.h"
#include "zvlogic/cli.h"
#include "zvlogic/i18n.h"

namespace zv::main {
namespace {

// The single-instance application; the process ends in finish_desktop.
int run_desktop(const DesktopStart& start) {
  AdwApplication* app = new_application();
  const int status = run_application(app, start.program, start.files);
  finish_desktop(app, status);
}

}  // namespace

int main(std::span<const std::string> argv) {
  const std::string_view language = i18n::init_language();
  repair_locale(language);
  engine::pdfium_library_path();
  const std::span<const std::string> args = argv.empty() ? argv : argv.subspan(1);
  const cli::CliCommand command = cli::parse_args(args);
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
          const std::string text = "zorvia " + c.message + "\nTry 'zorvia --help'.\n";
          std::fwrite(text.data(), 1, text.size(), stderr);
          return 2;
        } else if constexpr (std::is_same_v<T, cli::Service>) {
          return headless::run(c.request);
        } else {
          return run_desktop(desktop_start(command, argv));
        }
      },
      command);
}

}  // namespace zv::main

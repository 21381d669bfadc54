// The process entry: interface language, locale repair, renderer path, then
// the command line decides between a printed answer, a headless run and the
// desktop application.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

namespace zv::main {

// Runs the whole process on its arguments (the program name first) and
// returns the exit status.
int main(std::span<const std::string> argv);

// ---- locale repair ------------------------------------------------------

// The variables that are repaired, in this order.
inline constexpr std::array<const char*, 7> kLocaleVariables = {
    "LANG", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES"};

// One planned change: a new value, or none to unset the variable.
struct LocaleChange {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const LocaleChange&) const = default;
};

// What the repair reads; a value is absent when the variable is unset, empty
// or not valid UTF-8.
struct LocaleEnvironment {
  std::array<std::optional<std::string>, 7> variables;  // kLocaleVariables order
  std::optional<std::string> lc_all;
  std::optional<std::string> language;  // LANGUAGE
};

// An installed locale as "locale -a" printed it and in normalized form.
struct InstalledLocale {
  std::string raw;
  std::string normalized;
};

// ASCII letters lower-cased, then every "utf-8" written "utf8"; no trimming.
std::string normalize_locale(std::string_view name);
// The lines of "locale -a" output (decoded leniently, "\r" dropped).
std::vector<InstalledLocale> installed_locales(std::string_view locale_output);
// Whether a locale value is absent from the installed ones; empty values and
// the C and POSIX locales never are.
bool locale_missing(std::span<const InstalledLocale> installed, std::string_view value);
// The changes that repair the environment and align the messages locale with
// the interface language, in the order they are applied.
std::vector<LocaleChange> plan_locale_repair(std::span<const InstalledLocale> installed,
                                             const LocaleEnvironment& env,
                                             std::string_view interface_language);
// Reads the process environment, asks "locale -a" and applies the plan.
void repair_locale(std::string_view interface_language);

// ---- outputs and the desktop hand-off ------------------------------------

// The last component of each path as text (invalid UTF-8 as U+FFFD); paths
// without a file name are skipped.
std::vector<std::string> output_file_names(std::span<const std::filesystem::path> paths);

// What the desktop application is started with: the program name and the
// files to open as paths, bytes kept as given. Files are handed over as a
// list, never as arguments to parse again, so that a name starting with "-"
// stays a file.
struct DesktopStart {
  std::string program;
  std::vector<std::filesystem::path> files;
};
// Every argument after the program name for no command word; the listed
// files for "open".
DesktopStart desktop_start(const cli::CliCommand& command, std::span<const std::string> argv);

}  // namespace zv::main

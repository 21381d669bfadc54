// Locale repair: variables naming locales that are not installed are
// replaced or unset, and the messages locale follows the interface language.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::main {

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

// What the repair asks of the system. The installed names are only needed
// to choose a messages locale, so they are asked for last and at most once.
struct LocaleCatalog {
  std::function<bool(std::string_view)> missing;
  std::function<bool()> c_utf8_installed;
  std::function<std::vector<InstalledLocale>()> installed;
};
// A catalog over a list of installed names, as "locale -a" prints them.
LocaleCatalog list_catalog(std::span<const InstalledLocale> installed);
// The C library's own answers: newlocale for whether a value loads, and the
// names "locale -a" would print (C and POSIX, the compiled locale archive
// and the locale folders), read from locale_dir without running it.
LocaleCatalog system_catalog(std::string locale_dir = "/usr/lib/locale");
// The names "locale -a" prints for a locale folder, in its order.
std::vector<std::string> installed_locale_names(const std::string& locale_dir);

// The changes that repair the environment and align the messages locale with
// the interface language, in the order they are applied.
std::vector<LocaleChange> plan_locale_repair(const LocaleCatalog& catalog,
                                             const LocaleEnvironment& env,
                                             std::string_view interface_language);
std::vector<LocaleChange> plan_locale_repair(std::span<const InstalledLocale> installed,
                                             const LocaleEnvironment& env,
                                             std::string_view interface_language);
// Reads the process environment, asks the C library and applies the plan.
void repair_locale(std::string_view interface_language);

}  // namespace zv::main

/*
 * Checks the locale repair on installed lists given as text, then the system's own catalog against
 * the C library and the locale command, and last how output paths and command lines become file
 * names. The repair tests pass an environment from env_with to plan_locale_repair and compare the
 * ordered changes, where nullopt stands for a variable to be removed. The SystemLocales tests
 * depend on the machine they run on, and one skips itself where localedef or its sources are
 * absent.
 */
#include "zvapp/main/handoff.h"
#include "zvapp/main/locale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zvtest/temp_dir.h"

namespace zv::main {
namespace {

using Changes = std::vector<LocaleChange>;

std::vector<InstalledLocale> installed(std::string_view output) {
  return installed_locales(output);
}

// Slot 0 appears in the plans as LANG and slot 6 as LC_MESSAGES; the other slots keep their
// defaults. An argument left out means that variable is unset, which differs from an empty value.
LocaleEnvironment env_with(std::optional<std::string> lang,
                           std::optional<std::string> lc_all = std::nullopt,
                           std::optional<std::string> messages = std::nullopt,
                           std::optional<std::string> language = std::nullopt) {
  LocaleEnvironment env;
  env.variables[0] = std::move(lang);
  env.variables[6] = std::move(messages);
  env.lc_all = std::move(lc_all);
  env.language = std::move(language);
  return env;
}

TEST(NormalizeLocale, LowersAsciiAndSpellsUtf8OneWay) {
  EXPECT_EQ(normalize_locale("de_DE.UTF-8"), "de_de.utf8");
  EXPECT_EQ(normalize_locale("de_DE.utf8"), "de_de.utf8");
  // Only ASCII letters are lowered, so Ä survives, and neither the leading space nor the modifier
  // after "@" is dropped.
  EXPECT_EQ(normalize_locale(" Ä_X.Utf-8@euro"), " Ä_x.utf8@euro");
}

TEST(InstalledLocales, LinesTrimmedForComparisonOnly) {
  const auto list = installed("C\nC.utf8\r\n de_DE.utf8 \nPOSIX\n");
  // The final newline adds no fifth, empty entry. The carriage return goes with the line ending,
  // while the spaces around de_DE.utf8 stay in raw and are trimmed only in normalized.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1].raw, "C.utf8");
  EXPECT_EQ(list[2].raw, " de_DE.utf8 ");
  EXPECT_EQ(list[2].normalized, "de_de.utf8");
  EXPECT_TRUE(installed("").empty());
}

TEST(LocaleMissing, CAndPosixNeverMissingOthersCompareNormalized) {
  const auto list = installed("C.utf8\nfr_FR.utf8\n");
  EXPECT_FALSE(locale_missing(list, ""));
  EXPECT_FALSE(locale_missing(list, "C"));
  EXPECT_FALSE(locale_missing(list, "POSIX"));
  // With the base C the codeset is not compared, so this passes although the list holds only
  // C.utf8.
  EXPECT_FALSE(locale_missing(list, "C.ISO-8859-1"));
  EXPECT_FALSE(locale_missing(list, "fr_FR.UTF-8"));
  // Without a codeset the name normalizes to "fr_fr", which is not the listed "fr_fr.utf8".
  EXPECT_TRUE(locale_missing(list, "fr_FR"));
  EXPECT_TRUE(locale_missing(list, "c"));  // case-sensitive base
  EXPECT_TRUE(locale_missing({}, "de_DE.UTF-8"));
}

TEST(LocaleRepair, MissingGermanBecomesCUtf8AndMessagesAreAligned) {
  const auto list = installed("C\nC.utf8\nen_US.utf8\nde_AT.utf8\nde_DE.utf8\nPOSIX\n");
  // de_CH is not installed, so LANG falls back to C.UTF-8. Messages then take a German locale of
  // another region, here de_AT, in the list's own spelling. A real locale is needed beside
  // LANGUAGE because gettext ignores LANGUAGE while the messages locale is C.
  const Changes plan = plan_locale_repair(list, env_with("de_CH.UTF-8"), "de");
  EXPECT_EQ(plan,
            (Changes{{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "de_AT.utf8"}, {"LANGUAGE", "de"}}));
}

TEST(LocaleRepair, MessagesFallBackToEnglishThenToAnyUtf8Locale) {
  // English is preferred over fr_FR although that comes earlier in the list.
  EXPECT_EQ(plan_locale_repair(installed("C.utf8\nfr_FR.utf8\nen_US.UTF-8\n"),
                               env_with("de_DE.UTF-8"), "de"),
            (Changes{{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}, {"LANGUAGE", "de"}}));
  // With neither German nor English, the ISO-8859-1 entry is passed over for the UTF-8 one, and
  // C.utf8 does not count as a candidate for messages.
  EXPECT_EQ(plan_locale_repair(installed("C.utf8\nfr_FR.ISO-8859-1\nfr_FR.utf8\n"),
                               env_with("de_DE.UTF-8"), "de"),
            (Changes{{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "fr_FR.utf8"}, {"LANGUAGE", "de"}}));
}

TEST(LocaleRepair, WithoutCUtf8TheMissingValueIsRemoved) {
  const Changes plan = plan_locale_repair(installed("C\nPOSIX\n"), env_with("de_DE.UTF-8"), "de");
  // No UTF-8 candidate at all: nothing is aligned.
  EXPECT_EQ(plan, (Changes{{"LANG", std::nullopt}}));
}

TEST(LocaleRepair, MissingLcAllIsDroppedAndTheRestRepairedAsIfUnset) {
  const auto list = installed("C.utf8\nes_ES.utf8\n");
  // LC_ALL overrides the other variables, so it has to go before a messages locale can take
  // effect. LANG was unset and gets no entry.
  EXPECT_EQ(plan_locale_repair(list, env_with(std::nullopt, "xx_YY.UTF-8"), "es"),
            (Changes{{"LC_ALL", std::nullopt}, {"LC_MESSAGES", "es_ES.utf8"}, {"LANGUAGE", "es"}}));
}

TEST(LocaleRepair, LcAllInForceOrEnglishOrARealMessagesLocaleAlignNothing) {
  const auto list = installed("C.utf8\nes_ES.utf8\n");
  // LC_ALL=C is valid and stays, so setting LC_MESSAGES would change nothing; the missing LANG is
  // still repaired.
  EXPECT_EQ(plan_locale_repair(list, env_with("nl_NL.UTF-8", "C"), "es"),
            (Changes{{"LANG", "C.UTF-8"}}));
  EXPECT_TRUE(plan_locale_repair(list, env_with("C.UTF-8"), "en").empty());
  // es_ES.UTF-8 equals the listed es_ES.utf8 once normalized, so the messages locale is already a
  // real one.
  EXPECT_TRUE(plan_locale_repair(list, env_with("C", std::nullopt, "es_ES.UTF-8"), "es").empty());
}

TEST(LocaleRepair, AnExistingLanguageIsKeptAndChineseGetsItsRegion) {
  const auto list = installed("C.utf8\nzh_CN.utf8\n");
  // The user's own LANGUAGE, zh_TW:en, is left out of the plan and so survives; the case below,
  // with none set, gets zh_CN rather than a bare "zh".
  EXPECT_EQ(plan_locale_repair(list, env_with("C", std::nullopt, std::nullopt, "zh_TW:en"), "zh"),
            (Changes{{"LC_MESSAGES", "zh_CN.utf8"}}));
  EXPECT_EQ(plan_locale_repair(list, env_with(std::nullopt), "zh"),
            (Changes{{"LC_MESSAGES", "zh_CN.utf8"}, {"LANGUAGE", "zh_CN"}}));
}

TEST(LocaleRepair, PortugueseAsksForTheBrazilianVariety) {
  // The catalog is Brazilian: the toolkit's texts must not come in European
  // Portuguese when both are installed.
  const auto list = installed("C.utf8\npt_PT.utf8\npt_BR.utf8\n");
  EXPECT_EQ(plan_locale_repair(list, env_with(std::nullopt), "pt"),
            (Changes{{"LC_MESSAGES", "pt_BR.utf8"}, {"LANGUAGE", "pt_BR"}}));
  // European Portuguese still serves as the messages locale when it is the only one there, but
  // LANGUAGE goes on asking for pt_BR.
  EXPECT_EQ(plan_locale_repair(installed("C.utf8\npt_PT.utf8\n"), env_with(std::nullopt), "pt"),
            (Changes{{"LC_MESSAGES", "pt_PT.utf8"}, {"LANGUAGE", "pt_BR"}}));
}

TEST(LocaleRepair, EarlierMessagesRepairIsReplacedByTheAlignment) {
  const auto list = installed("C.utf8\nit_IT.utf8\n");
  // xx_XX.UTF-8 is missing and would need a repair of its own, yet the plan may hold only one
  // change for LC_MESSAGES, the aligned one.
  EXPECT_EQ(plan_locale_repair(list, env_with(std::nullopt, std::nullopt, "xx_XX.UTF-8"), "it"),
            (Changes{{"LC_MESSAGES", "it_IT.utf8"}, {"LANGUAGE", "it"}}));
}

// The system's answers come from the C library, never from a child process:
// whether a value loads is newlocale's answer, and the installed names are
// those "locale -a" prints.
TEST(SystemLocales, MissingIsWhatTheCLibraryCannotLoad) {
  const LocaleCatalog system = system_catalog();
  for (const char* never : {"", "C", "POSIX", "C.ISO-8859-1", "POSIX@euro"}) {
    EXPECT_FALSE(system.missing(never)) << never;
  }
  EXPECT_TRUE(system.missing("xx_YY.UTF-8"));
  EXPECT_TRUE(system.missing("../../etc"));
  if (std::filesystem::exists("/usr/lib/locale/C.utf8/LC_CTYPE")) {
    EXPECT_TRUE(system.c_utf8_installed());
  }
  // The planner asks for the installed list only when it aligns messages.
  int listed = 0;
  LocaleCatalog counting = system;
  // The copy replaces just this callback with one that counts and forwards, so the planner sees
  // the same system as before.
  counting.installed = [&] {
    ++listed;
    return system.installed();
  };
  // English needs no alignment, and LC_ALL=C in the next call rules it out for German, so neither
  // may ask for the list. The German call after them must ask exactly once, however many fallbacks
  // it tries.
  plan_locale_repair(counting, env_with("C.UTF-8"), "en");
  plan_locale_repair(counting, env_with("C.UTF-8", "C"), "de");
  EXPECT_EQ(listed, 0);
  plan_locale_repair(counting, env_with("C.UTF-8"), "de");
  EXPECT_EQ(listed, 1);
}

TEST(SystemLocales, InstalledNamesAreThoseTheLocaleCommandPrints) {
  std::FILE* pipe = ::popen("locale -a 2>/dev/null", "r");
  ASSERT_NE(pipe, nullptr);
  std::string printed;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) printed.append(buffer, n);
  ::pclose(pipe);
  std::vector<std::string> theirs;
  for (const auto& l : installed_locales(printed)) theirs.push_back(l.raw);
  const std::vector<std::string> ours = installed_locale_names("/usr/lib/locale");
  // "locale -a" may add aliases of installed locales; everything else agrees.
  for (const auto& name : ours) EXPECT_NE(std::ranges::find(theirs, name), theirs.end()) << name;
  // In this direction only UTF-8 names are compared, because an alias without that codeset may be
  // printed by the command and be absent from ours.
  for (const auto& name : theirs) {
    if (normalize_locale(name).ends_with(".utf8")) {
      EXPECT_NE(std::ranges::find(ours, name), ours.end()) << name;
    }
  }
}

// A compiled archive and locale folders, as localedef writes them.
TEST(SystemLocales, ArchiveAndFoldersAreListedInByteOrder) {
  if (std::system("command -v localedef >/dev/null 2>&1") != 0 ||
      !std::filesystem::exists("/usr/share/i18n/locales/de_DE")) {
    GTEST_SKIP() << "localedef or its sources are not installed";
  }
  testing::TempDir temp;
  const std::filesystem::path dir = temp.path() / "usr/lib/locale";
  std::filesystem::create_directories(dir / "xx_XX.utf8");
  // The LC_CTYPE file is what makes a folder count as a locale, whatever it contains;
  // translations-only has none and must not be listed.
  std::ofstream(dir / "xx_XX.utf8" / "LC_CTYPE") << "x";
  std::filesystem::create_directories(dir / "translations-only");
  // With --prefix, localedef writes below the prefix at usr/lib/locale, which is why dir has that
  // shape inside the temporary folder.
  const std::string make = "localedef -i de_DE -f UTF-8 --prefix=" + temp.path().string() +
                           " de_DE.UTF-8 >/dev/null 2>&1 && localedef -i es_ES -f UTF-8 --prefix=" +
                           temp.path().string() + " es_ES.UTF-8 >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // Byte order puts the capitals of C and POSIX before the lower-case names, and archive and
  // folder entries are merged into one list.
  EXPECT_EQ(installed_locale_names(dir.string()),
            (std::vector<std::string>{"C", "POSIX", "de_DE.utf8", "es_ES.utf8", "xx_XX.utf8"}));
  // Damage or absence lists only what is always there.
  std::ofstream(dir / "locale-archive", std::ios::trunc) << "not an archive";
  // Only the names held in the archive vanish; the folder is still found.
  EXPECT_EQ(installed_locale_names(dir.string()),
            (std::vector<std::string>{"C", "POSIX", "xx_XX.utf8"}));
  EXPECT_EQ(installed_locale_names((temp.path() / "none").string()),
            (std::vector<std::string>{"C", "POSIX"}));
}

TEST(OutputFileNames, LastComponentsAsTextWithoutNamelessPaths) {
  const std::vector<std::filesystem::path> paths = {"out/a-compressed.pdf", "/", "dir/caf\xe9.txt",
                                                    "imgs/report-images/", ".."};
  // "/" and ".." give no name and are left out, while a trailing slash does not hide
  // report-images. The lone byte E9 is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(output_file_names(paths),
            (std::vector<std::string>{"a-compressed.pdf", "caf\xEF\xBF\xBD.txt", "report-images"}));
}

// Files for the desktop keep their bytes and stay files even when they look
// like options.
TEST(DesktopStart, FilesKeepTheirBytesAndLeadingDashes) {
  const std::vector<std::string> argv = {"/usr/bin/zorvia", "-x.pdf", "caf\xe9.pdf", "--help"};
  // The parser gets the arguments without the program name, but desktop_start also needs the full
  // argv, from which the program and the unchanged bytes can be taken.
  const auto start = desktop_start(cli::parse_args(std::span(argv).subspan(1)), argv);
  EXPECT_EQ(start.program, "/usr/bin/zorvia");
  ASSERT_EQ(start.files.size(), 3u);
  EXPECT_EQ(start.files[0].native(), "-x.pdf");
  EXPECT_EQ(start.files[1].native(), "caf\xe9.pdf");
  EXPECT_EQ(start.files[2].native(), "--help");

  // The first "--" only ends the options.
  const std::vector<std::string> ended = {"zorvia", "--", "-x.pdf", "--"};
  const auto after = desktop_start(cli::parse_args(std::span(ended).subspan(1)), ended);
  ASSERT_EQ(after.files.size(), 2u);
  EXPECT_EQ(after.files[0].native(), "-x.pdf");
  EXPECT_EQ(after.files[1].native(), "--");

  const std::vector<std::string> open = {"zorvia", "open", "--notify", "-"};
  // The word "open" is consumed as the command; what follows is taken as files, even "--notify"
  // and a lone "-".
  const auto opened = desktop_start(cli::parse_args(std::span(open).subspan(1)), open);
  ASSERT_EQ(opened.files.size(), 2u);
  EXPECT_EQ(opened.files[0].native(), "--notify");
  EXPECT_EQ(opened.files[1].native(), "-");
}

}  // namespace
}  // namespace zv::main

/*
 * Checks how a language is picked from the locale variables, how catalogs are parsed, how a count
 * selects a plural form and how placeholders are filled. The choice itself can be tried many times
 * in one process, with the environment swapped around each case. The chosen language is different:
 * the first use fixes it for the whole process, so the tests that touch it run in a child that
 * folds its checks into one exit code. Catalog tests work on small literal texts and on the
 * embedded catalogs, and chain parsing, category, lookup and filling as the translated messages
 * do.
 */
#include "zvlogic/i18n.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace zv::i18n {
namespace {

// Sets the locale variables for one case and restores them afterwards.
class LocaleEnv {
 public:
  // Clears all four variables before setting the given ones, so a row sees nothing of the
  // machine's own locale. A name mapped to nullopt simply stays unset. Only the four names in this
  // list are saved, so a case that set another variable would leave it changed.
  explicit LocaleEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
      const char* old = std::getenv(name);
      // The text is copied before unsetenv, because the pointer from getenv need not stay valid
      // once the environment changes. nullopt keeps "was unset" apart from "was empty", which the
      // destructor needs.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
    }
  }
  // A variable that was unset before is unset again rather than set to empty, so values from one
  // case do not reach later tests.
  ~LocaleEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // The values from before the case, one entry for each of the four names; nullopt means the
  // variable did not exist.
  std::map<std::string, std::optional<std::string>> saved_;
};

// With no usable setting the order is LC_ALL, then LC_MESSAGES, then LANG, and LANGUAGE can
// override the result with a list of preferences.
TEST(LanguageChoice, FollowsTheLocaleVariables) {
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    // nullopt stands for no setting at all. "system" and a code without a catalog, such as "xx",
    // also leave the choice to the locale variables.
    std::optional<std::string_view> setting;
    std::string_view expected;
  };
  // LANGUAGE counts only when the locale is not C or POSIX: "de_DE.UTF-8" with "fr:de" gives "fr",
  // while "C.UTF-8" with "de" stays "en". Unsupported list entries are skipped, so "sv:de" gives
  // "de", and "::" holds no entry and leaves "en". An empty LC_ALL falls through to LANG, and so
  // does one holding the byte 0xFF, which cannot occur in UTF-8.
  const Case cases[] = {
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, std::nullopt, "en"},
      {{{"LANG", "POSIX"}, {"LANGUAGE", "fr"}}, std::nullopt, "en"},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:de"}}, std::nullopt, "fr"},
      {{{"LANG", "sv_SE.UTF-8"}}, std::nullopt, "en"},
      {{{"LANG", "sv_SE.UTF-8"}, {"LANGUAGE", "sv:de"}}, std::nullopt, "de"},
      {{{"LANG", "sv_SE.UTF-8"}, {"LANGUAGE", "::"}}, std::nullopt, "en"},
      {{{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}}, std::nullopt, "fr"},
      {{{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "fr_FR"}},
       std::nullopt,
       "ru"},
      {{{"LC_MESSAGES", "it_IT@euro"}, {"LANG", "fr_FR"}}, std::nullopt, "it"},
      {{{"LC_ALL", "de_DE.\xff"}, {"LANG", "pl_PL.UTF-8"}}, std::nullopt, "pl"},
      {{}, std::nullopt, "en"},
      {{{"LANG", "fr_FR.UTF-8"}}, "ja", "ja"},
      {{{"LANG", "fr_FR.UTF-8"}}, "system", "fr"},
      {{{"LANG", "fr_FR.UTF-8"}}, "xx", "fr"},
  };
  for (const auto& c : cases) {
    // Built and destroyed once per row, so the saved environment is back before the next row
    // clears it again.
    LocaleEnv env(c.env);
    EXPECT_EQ(detail::decide_language(c.setting), c.expected)
        << "case expecting " << c.expected << " with setting " << c.setting.value_or("-");
  }
}

TEST(LanguageChoice, NormalizesTags) {
  // Region, encoding and modifier are cut off, case is folded and surrounding space is trimmed,
  // the no-break space U+00A0 included. What remains must be a whole supported code: "english"
  // gives nothing although it starts with "en".
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"pt_BR.UTF-8", "pt"}, {"zh_TW", "zh"},         {"de-AT", "de"},
      {"EN", "en"},          {"sv_SE", std::nullopt}, {" \u00a0ko_KR ", "ko"},
      {"C", std::nullopt},   {"POSIX", std::nullopt}, {"", std::nullopt},
      {"tr@latin", "tr"},    {"ar.UTF-8", "ar"},      {"english", std::nullopt},
  };
  for (const auto& [tag, code] : cases) EXPECT_EQ(normalize_language(tag), code) << tag;
  // Chinese and Portuguese get a region added, the German code stays bare, and a code without a
  // catalog falls back to "en".
  EXPECT_EQ(locale_for_language("zh"), "zh_CN");
  EXPECT_EQ(locale_for_language("pt"), "pt_BR");
  EXPECT_EQ(locale_for_language("de"), "de");
  EXPECT_EQ(locale_for_language("sv"), "en");
}

// The state is created once per process, so each of these runs in a freshly
// started child (the parent may already have translated something).
TEST(LanguageState, TranslatingFirstFixesEnglish) {
  // The "threadsafe" style starts the test binary again for the child. The "fast" style would only
  // fork, and the child would inherit any language already fixed in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The order inside the && chain matters: tr() has to run first, so that it fixes English
  // although LANG asks for German. Both later init_language calls then just report "en", even the
  // one that names "de".
  EXPECT_EXIT(
      {
        ::setenv("LANG", "de_DE.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::unsetenv("LANGUAGE");
        const bool ok = tr("Cerrar") == "Close" && init_language() == "en" &&
                        init_language("de") == "en" && current_language() == "en";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LanguageState, InitChoosesTheCatalog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Here init_language comes first and takes "de" from LANG. The closing init_language("fr") still
  // returns "de", since a later call cannot switch languages. A key found in no catalog is
  // returned as its own text.
  EXPECT_EXIT(
      {
        ::setenv("LANG", "de_DE.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::unsetenv("LANGUAGE");
        const bool ok = init_language() == "de" && current_language() == "de" &&
                        tr("Cerrar") == "Schließen" && tr("no.such.key") == "no.such.key" &&
                        // Missing from German: English answers.
                        tr("Rotación aplicada.") != std::string_view("Rotación aplicada.") &&
                        init_language("fr") == "de";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LanguageState, PluralFallsBackToEnglishThenKey) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The count only selects the form; "{0}" is still in the returned text and has to be filled by
  // the caller. "attachments.removeSelected" has just a bare entry, so its plural lookup ends at
  // the same text as tr(), and an unknown key ends as itself.
  EXPECT_EXIT(
      {
        const bool ok =
            init_language("en") == "en" &&
            tr_plural("doc.scope.selectedPages", 1) == "{0} page selected" &&
            tr_plural("doc.scope.selectedPages", 5) == "{0} pages selected" &&
            tr_plural("attachments.removeSelected", 3) == tr("attachments.removeSelected") &&
            tr_plural("no.such.key", 2) == "no.such.key";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Counted texts read right for every count once filled in.
TEST(LanguageState, CountedTextsInEnglish) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto filled = [](std::uint64_t n) {
          // The count is used twice, once to select the form and once as the text for "{0}": 3
          // selects "{0} files embedded in the PDF." and then becomes its first word.
          return fill_placeholders(tr_plural("attachments.added", n), {std::to_string(n)});
        };
        const bool ok = init_language("en") == "en" && filled(1) == "1 file embedded in the PDF." &&
                        filled(3) == "3 files embedded in the PDF.";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PluralRules, CardinalCategories) {
  using enum PluralCategory;
  struct Case {
    std::string_view code;
    std::uint64_t n;
    PluralCategory expected;
  };
  // Arabic goes by the last two digits: 103 ends in 03 and is Few, 111 ends in 11 and is Many, 102
  // ends in 02 and is Other, as Two is for exactly 2. Russian 21 is One but 11 and 112 are Many,
  // while in Polish 21 is Many because One is for exactly 1. French counts 0 as One, and whole
  // millions are Many in French and Spanish. An unknown code such as "xx" still gets One for 1.
  const Case cases[] = {
      {"ar", 0, Zero},
      {"ar", 1, One},
      {"ar", 2, Two},
      {"ar", 3, Few},
      {"ar", 10, Few},
      {"ar", 11, Many},
      {"ar", 99, Many},
      {"ar", 100, Other},
      {"ar", 102, Other},
      {"ar", 103, Few},
      {"ar", 111, Many},
      {"ru", 1, One},
      {"ru", 11, Many},
      {"ru", 21, One},
      {"ru", 22, Few},
      {"ru", 12, Many},
      {"ru", 0, Many},
      {"ru", 112, Many},
      {"pl", 1, One},
      {"pl", 21, Many},
      {"pl", 22, Few},
      {"pl", 0, Many},
      {"pl", 14, Many},
      {"fr", 0, One},
      {"fr", 1, One},
      {"fr", 2, Other},
      {"fr", 2000000, Many},
      {"es", 0, Other},
      {"pt", 0, Other},
      {"it", 1, One},
      {"es", 1000000, Many},
      {"ja", 1, Other},
      {"zh", 0, Other},
      {"de", 1, One},
      {"tr", 0, Other},
      {"xx", 1, One},
      {"en", UINT64_MAX, Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plural_category(c.code, c.n), c.expected) << c.code << " " << c.n;
  }
}

TEST(PluralLookup, SuffixThenOtherThenBareKey) {
  // "k" has suffixed entries but no bare one, "bare" has only the bare one, and "mixed" has both,
  // so each step of the fallback can be told apart.
  static constexpr std::string_view text =
      "k_one\tone\nk_other\tother\nbare\tplain\nmixed\tplain\nmixed_other\tforms\n";
  const Catalog catalog = parse_catalog(text);
  // French puts 0 in One, so the lookup finds "k_one" directly.
  EXPECT_EQ(lookup_plural("k", catalog, plural_category("fr", 0)), "one");
  // French counts of millions ask for "_many", which the catalog leaves out.
  EXPECT_EQ(lookup_plural("k", catalog, plural_category("fr", 2000000)), "other");
  EXPECT_EQ(lookup_plural("k", catalog, plural_category("ja", 1)), "other");
  EXPECT_EQ(lookup_plural("bare", catalog, PluralCategory::One), "plain");
  // "mixed_one" does not exist, and "mixed_other" is tried before the bare "mixed", so the answer
  // is "forms" and not "plain".
  EXPECT_EQ(lookup_plural("mixed", catalog, PluralCategory::One), "forms");
  EXPECT_EQ(lookup_plural("absent", catalog, PluralCategory::Other), std::nullopt);
}

TEST(PluralLookup, ShippedCatalogs) {
  // Selects a form as a running program would, but for any shipped language and without touching
  // the fixed process language. The static map parses each catalog once; its keys are views, which
  // is fine for the string literals passed here.
  auto form = [](std::string_view code, std::string_view key, std::uint64_t n) {
    static std::map<std::string_view, Catalog> parsed;
    auto it = parsed.find(code);
    // The result of catalog_text is dereferenced unchecked, so the code must be one that has a
    // catalog.
    if (it == parsed.end()) it = parsed.emplace(code, parse_catalog(*catalog_text(code))).first;
    return lookup_plural(key, it->second, plural_category(code, n));
  };
  // Reads exactly the named key with no plural fallback, which gives the expected side of the
  // comparisons a separate path from form().
  auto entry = [](std::string_view code, const std::string& key) {
    return parse_catalog(*catalog_text(code)).get(key);
  };
  const std::string pages = "doc.scope.selectedPages";
  EXPECT_EQ(form("fr", pages, 0), entry("fr", pages + "_one"));
  EXPECT_EQ(form("fr", pages, 2000000), entry("fr", pages + "_other"));
  EXPECT_EQ(form("ja", pages, 1), entry("ja", pages + "_other"));
  EXPECT_EQ(form("ar", pages, 2), entry("ar", pages + "_two"));
  EXPECT_EQ(form("ar", pages, 11), entry("ar", pages + "_many"));
  EXPECT_EQ(form("ru", pages, 22), entry("ru", pages + "_few"));
  // 25 is Many in Polish because it ends in 5, where 22 would be Few.
  EXPECT_EQ(form("pl", pages, 25), entry("pl", pages + "_many"));
  // Turkish writes the same form after every number and leaves "_one" out.
  EXPECT_FALSE(entry("tr", "sanitize.launch_one"));
  EXPECT_EQ(form("tr", "sanitize.launch", 1), entry("tr", "sanitize.launch_other"));
  // A key with only a bare entry answers every count with it.
  EXPECT_EQ(form("de", "attachments.removeSelected", 3), entry("de", "attachments.removeSelected"));
  // The counted texts of the program in languages with more than two forms.
  const std::string added = "attachments.added";
  // The Arabic forms for 1 and 2 spell the number out and carry no "{0}"; filling them leaves the
  // text as it is.
  EXPECT_EQ(form("ar", added, 1), "ضُمّن ملف واحد في ملف PDF.");
  EXPECT_EQ(form("ar", added, 2), "ضُمّن ملفان في ملف PDF.");
  EXPECT_EQ(form("ar", added, 5), "ضُمّنت {0} ملفات في ملف PDF.");
  EXPECT_EQ(form("ar", added, 11), "ضُمّن {0} ملفًا في ملف PDF.");
  EXPECT_EQ(form("pl", added, 1), "Osadzono {0} plik w pliku PDF.");
  EXPECT_EQ(form("pl", added, 3), "Osadzono {0} pliki w pliku PDF.");
  EXPECT_EQ(form("pl", added, 5), "Osadzono {0} plików w pliku PDF.");
  // The Russian One form has to keep "{0}", because it serves 21 as well as 1.
  EXPECT_EQ(form("ru", added, 21), "В PDF встроен {0} файл.");
  EXPECT_EQ(form("ru", added, 3), "В PDF встроены {0} файла.");
  EXPECT_EQ(form("ru", added, 11), "В PDF встроено {0} файлов.");
  EXPECT_EQ(entry("de", "Cerrar"), "Schließen");
  EXPECT_EQ(entry("de", "Rotación aplicada."), "Drehung angewendet.");
  // The Spanish text doubles as the key, so the Spanish catalog maps it to itself.
  EXPECT_EQ(entry("es", "Rotación aplicada."), "Rotación aplicada.");
  EXPECT_EQ(entry("en", "Rotación aplicada."), "Rotation applied.");
}

// A text with two counts takes its forms from the first and has the second
// filled in from its own family, so both agree in languages with more forms.
TEST(PluralLookup, TwoCountsReadRightInEveryForm) {
  // Returns an owned string, and an empty one for a missing key, so a gap in a catalog shows up as
  // a text mismatch instead of an exception.
  auto form = [](std::string_view code, const std::string& key, std::uint64_t n) {
    static std::map<std::string_view, Catalog> parsed;
    auto it = parsed.find(code);
    if (it == parsed.end()) it = parsed.emplace(code, parse_catalog(*catalog_text(code))).first;
    return std::string(lookup_plural(key, it->second, plural_category(code, n)).value_or(""));
  };
  struct Case {
    std::string_view code;
    // Selects the form of the whole sentence, while the sheet count selects only the form of the
    // phrase put into it.
    std::uint64_t pages;
    std::uint64_t sheets;
    std::string_view text;
  };
  const Case cases[] = {
      {"en", 1, 1, "1 page combined onto 1 sheet."},
      {"en", 7, 4, "7 pages combined onto 4 sheets."},
      {"de", 1, 1, "1 Seite auf einem Blatt kombiniert."},
      {"de", 9, 1, "9 Seiten auf einem Blatt kombiniert."},
      {"ru", 1, 1, "1 страница размещена на 1 листе."},
      {"ru", 22, 11, "22 страницы размещены на 11 листах."},
      {"ru", 7, 4, "7 страниц размещено на 4 листах."},
      {"pl", 1, 1, "Umieszczono 1 stronę na jednym arkuszu."},
      {"pl", 5, 3, "Umieszczono 5 stron na 3 arkuszach."},
      {"ar", 2, 1, "جُمعت صفحتان على ورقة واحدة."},
      {"ar", 12, 3, "جُمعت 12 صفحة على 3 أوراق."},
      {"tr", 8, 4, "8 sayfa 4 kâğıda yerleştirildi."},
  };
  for (const Case& c : cases) {
    // The inner phrase must be finished first, since it goes into the sentence as argument 1. For
    // English 7 and 4 this gives "4 sheets", and the form for 7 pages then becomes "7 pages
    // combined onto 4 sheets."
    const std::string sheets =
        fill_placeholders(form(c.code, "nUp.success.sheets", c.sheets), {c.sheets});
    EXPECT_EQ(fill_placeholders(form(c.code, "nUp.success", c.pages), {c.pages, sheets}), c.text)
        << c.code << " " << c.pages << " " << c.sheets;
  }
}

TEST(LanguageState, CountedAndIsolatedTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // counted() selects the form and fills in the number in one step. isolate() wraps text in U+2068
  // and U+2069, the Unicode marks that keep a foreign piece of text from changing the reading
  // direction of the sentence around it.
  EXPECT_EXIT(
      {
        const bool ok = init_language("en") == "en" &&
                        counted("nUp.success.sheets", 1) == "1 sheet" &&
                        counted("nUp.success.sheets", 4) == "4 sheets" &&
                        isolate("Permission denied") == "\u2068Permission denied\u2069";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Placeholders, FillsPositionalArguments) {
  struct Case {
    std::string_view tmpl;
    std::string_view expected;
  };
  // All rows are filled with 3 and 7. Anything that is no usable index stays as written: "{2}" is
  // out of range, and the twenty nines overflow. A format after the colon is ignored, so "{0:>3}"
  // gives "3" unpadded. "{{{0}}}" reads as an escaped brace, the argument and another escaped
  // brace, giving "{3}".
  const Case cases[] = {
      {"{0} of {1}", "3 of 7"},
      {"{1}{0}", "73"},
      {"{{0}} {{ }}", "{0} { }"},
      {"{2} stays", "{2} stays"},
      {"{+1}", "7"},
      {"{0:>3}", "3"},
      {"{}", "{}"},
      {"{-1}", "{-1}"},
      {"{x}", "{x}"},
      {"{99999999999999999999}", "{99999999999999999999}"},
      {"open {0", "open {0"},
      {"a } b", "a } b"},
      {"{ 0}", "{ 0}"},
      {"{{{0}}}", "{3}"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.tmpl, {3, 7}), c.expected) << c.tmpl;
  EXPECT_EQ(fill_placeholders("{0} {1} {2}", {"text", 2.5, -4}), "text 2.5 -4");
  EXPECT_EQ(fill_placeholders("{0}", {1.0}), "1");
  // A float is printed as a float; widened to double first, it would show the digits of 0.1f
  // beyond "0.1".
  EXPECT_EQ(fill_placeholders("{0}", {0.1f}), "0.1");
  // The largest 64-bit value shows that unsigned arguments do not pass through a signed type or a
  // double.
  EXPECT_EQ(fill_placeholders("{0}", {std::uint64_t{18446744073709551615u}}),
            "18446744073709551615");
}

TEST(CatalogParsing, LinesEscapesAndRepeats) {
  static constexpr std::string_view text =
      "# comment\tignored\n"
      "plain\tvalue\twith tab\r\n"
      "no tab line\n"
      "\n"
      "esc\ta\\nb\\tc\\\\d\\qe\\\n"
      "empty\t\n"
      " spaced \tkept\n"
      "dup\tfirst\n"
      "dup\tsecond\n"
      "last\tno newline";
  const Catalog c = parse_catalog(text);
  // The six are "plain", "esc", "empty", " spaced ", "dup" and "last". The comment, the blank line
  // and the line without a tab add nothing, and the repeated "dup" counts once.
  EXPECT_EQ(c.size(), 6u);
  // Only the first tab separates key from value, and the carriage return of a CRLF ending is
  // dropped.
  EXPECT_EQ(c.get("plain"), "value\twith tab");
  // An unknown escape such as \q keeps its backslash, and so does a lone backslash at the end of
  // the line.
  EXPECT_EQ(c.get("esc"), "a\nb\tc\\d\\qe\\");
  EXPECT_EQ(c.get("empty"), "");
  EXPECT_EQ(c.get(" spaced "), "kept");
  EXPECT_EQ(c.get("dup"), "second");
  EXPECT_EQ(c.get("last"), "no newline");
  EXPECT_EQ(c.get("# comment"), std::nullopt);
  EXPECT_EQ(c.get("no tab line"), std::nullopt);
}

TEST(CatalogParsing, EmbeddedCatalogsExistForEveryCode) {
  for (std::string_view code : kLanguages) EXPECT_TRUE(catalog_text(code)) << code;
  // The lookup is exact: "EN" finds nothing here although normalize_language accepts it, so tags
  // have to be normalized first.
  EXPECT_FALSE(catalog_text("sv"));
  EXPECT_FALSE(catalog_text("EN"));
  const Catalog en = parse_catalog(*catalog_text("en"));
  EXPECT_EQ(en.get("link.open.message"), "The document wants to open:\n{0}");
}

}  // namespace
}  // namespace zv::i18n

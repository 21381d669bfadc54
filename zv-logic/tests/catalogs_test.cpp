// Checks of the shipped catalogs themselves: generated from their sources,
// well formed, and consistent with English in keys, placeholders and plurals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "zvlogic/i18n.h"
#include "zvtest/temp_dir.h"

namespace zv::i18n {
namespace {

const std::string_view kSuffixes[] = {"_zero", "_one", "_two", "_few", "_many", "_other"};

std::pair<std::string_view, std::string_view> split_plural(std::string_view key) {
  for (auto s : kSuffixes) {
    if (key.size() > s.size() && key.ends_with(s)) return {key.substr(0, key.size() - s.size()), s};
  }
  return {key, {}};
}

std::set<std::string_view> allowed_suffixes(std::string_view code) {
  if (code == "ja" || code == "ko" || code == "zh") return {"_other"};
  if (code == "ar") return {std::begin(kSuffixes), std::end(kSuffixes)};
  if (code == "ru" || code == "pl") return {"_one", "_few", "_many", "_other"};
  return {"_one", "_other"};
}

// The plural forms a complete catalog must have for each family.
std::set<std::string_view> required_suffixes(std::string_view code) {
  if (code == "tr") return {"_other"};
  return allowed_suffixes(code);
}

// Plural forms whose category holds exactly one number in the language.
bool stands_for_one_number(std::string_view code, std::string_view suffix) {
  if (code == "ar") return suffix == "_zero" || suffix == "_one" || suffix == "_two";
  static const std::set<std::string_view> exact_one = {"de", "en", "es", "it",
                                                       "nl", "pl", "pt", "tr"};
  return suffix == "_one" && exact_one.contains(code);
}

// The placeholder a family counts with: "{0}" but where the text counts
// something else than its first value.
std::string count_placeholder(std::string_view base) {
  return base == "scalePages.uniformSize" ? "1" : "0";
}

// The placeholder indexes fill_placeholders would replace in a text.
std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "{{" || text.substr(i, 2) == "}}") {
      ++i;
      continue;
    }
    if (text[i] != '{') continue;
    const std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) continue;
    std::string_view inner = text.substr(i + 1, close - i - 1);
    inner = inner.substr(0, inner.find(':'));
    if (!inner.empty() && inner.front() == '+') inner.remove_prefix(1);
    if (!inner.empty() && inner.find_first_not_of("0123456789") == std::string_view::npos) {
      found.insert(std::string(inner));
      i = close;
    }
  }
  return found;
}

bool source_is_complete(std::string_view code) {
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/zv-logic/catalogs/source/" + std::string(code) +
                   ".txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line == "#! status: complete") return true;
  }
  return false;
}

TEST(Catalogs, GeneratedFilesMatchTheirSources) {
  const std::string cmd =
      std::string(ZV_PYTHON) + " " + ZV_SOURCE_DIR + "/scripts/gen-catalogs.py --check > /dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "run scripts/gen-catalogs.py --check";
}

// The check itself, on a copy of two sources that is then broken in the ways
// it must catch.
// Runs a shell command; its exit status and what it printed on both streams.
std::pair<int, std::string> run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = ::pclose(p);
    return {status, out};
  }
  return {-1, out};
}

TEST(Catalogs, CheckCatchesBrokenSources) {
  namespace fs = std::filesystem;
  const testing::TempDir temp;
  const fs::path& root = temp.path();
  const fs::path sources = root / "zv-logic" / "catalogs" / "source";
  fs::create_directories(sources);
  const fs::path repo_sources = fs::path(ZV_SOURCE_DIR) / "zv-logic" / "catalogs" / "source";
  fs::copy_file(repo_sources / "en.txt", sources / "en.txt");
  fs::copy_file(repo_sources / "de.txt", sources / "de.txt");
  const std::string gen = std::string(ZV_PYTHON) + " " + ZV_SOURCE_DIR +
                          "/scripts/gen-catalogs.py --root " + root.string();
  ASSERT_EQ(run(gen).first, 0);
  ASSERT_EQ(run(gen + " --check").first, 0);

  {
    std::ofstream de(sources / "de.txt", std::ios::app);
    de << "doc.scope.selectedPages_few\t{0} Seiten\n"
       << "tool.merge.title\tPDF {1} zusammenführen\n";
  }
  {
    // Drop one key from German.
    std::ifstream in(sources / "de.txt");
    std::stringstream kept;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("goto.go\t")) kept << line << '\n';
    }
    in.close();
    std::ofstream(sources / "de.txt") << kept.str();
  }
  auto [status, out] = run(gen + " --check");
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("de has no _few form"), std::string::npos) << out;
  EXPECT_NE(out.find("placeholders [1] differ"), std::string::npos) << out;
  EXPECT_NE(out.find("missing 'goto.go'"), std::string::npos) << out;
  EXPECT_NE(out.find("given twice"), std::string::npos) << out;
  EXPECT_NE(out.find("de.tsv is out of date"), std::string::npos) << out;
}

// The style rules: each bad line of a small sample is reported, and the lines
// that follow the rules (a dropped count where a form stands for one number)
// are not.
TEST(Catalogs, CheckHoldsTranslationsToTheStyleRules) {
  namespace fs = std::filesystem;
  const testing::TempDir temp;
  const fs::path sources = temp.path() / "zv-logic" / "catalogs" / "source";
  fs::create_directories(sources);
  fs::copy_file(fs::path(ZV_SOURCE_DIR) / "zv-logic" / "catalogs" / "source" / "en.txt",
                sources / "en.txt");
  struct Case {
    const char* language;
    const char* line;      // key TAB text
    const char* reported;  // empty when the line is fine
  };
  const Case cases[] = {
      {"de", "Cerrar\tClose", "'Cerrar': reads exactly as in English"},
      {"de", "view.goToPage\tZu Seite springen", "'view.goToPage': ends with no mark"},
      {"de", "preset.delete.confirmTitle\tVoreinstellung „{0}“ löschen",
       "'preset.delete.confirmTitle': ends with no mark"},
      {"de", "suffix.rotated\t-ge/dreht", "'suffix.rotated': a file-name text with \"/\""},
      {"de", "doc.scope.selectedPages_one\tEine Seite ausgewählt", ""},
      {"fr", "linux.upd.privacy\tUne fois par jour, {0} est interrogé ; rien n’est envoyé.",
       "'linux.upd.privacy': a plain space before"},
      {"fr", "doc.scope.selectedPages_one\tUne page sélectionnée",
       "'doc.scope.selectedPages_one': placeholders [] differ"},
      {"ar", "service.pdfToImages.doneTitle\tPDF إلى صور",
       "'service.pdfToImages.doneTitle': starts with Latin text or a name"},
      {"ar", "doc.scope.selectedPages_two\tصفحتان محددتان", ""},
      {"ar", "pageSize.a4\tA4", ""},
      // Portuguese counts 0 as "_other": its "_one" is the number 1 alone.
      {"pt", "doc.scope.selectedPages_one\tUma página selecionada", ""},
      // A family that counts with {1} may leave that one out, and only that.
      {"de", "scalePages.uniformSize_one\t{0} · eine einzige Seite.", ""},
      {"it", "scalePages.uniformSize_one\tUna sola pagina.",
       "'scalePages.uniformSize_one': placeholders [] differ"},
      // A plural written into the word, in each of its spellings.
      {"fr", "doc.pdfToImages.success_other\t{0} page(s) exportée(s) vers {1}.",
       "'doc.pdfToImages.success_other': a plural in parentheses"},
      {"nl", "overlay.success_other\tDe overlay staat nu op {0} pagina('s).",
       "'overlay.success_other': a plural in parentheses"},
      {"de", "batch.fileCount_other\t{0} Datei(en)",
       "'batch.fileCount_other': a plural in parentheses"},
      // English: a count before a plural noun needs a family; a unit or a verb
      // after the count does not.
      {"en", "sample.fileCount\t{0} files", "'sample.fileCount': a count before a plural noun"},
      {"en", "sample.bytes\tFrom {0} to {1} bytes.", ""},
      {"en", "sample.asked\tOnce a day, {0} is asked.", ""},
      {"en", "sample.apostrophe\tIt can't be read.", "'sample.apostrophe': a straight apostrophe"},
      {"en", "sample.centre\tCentre", "'sample.centre': UK spelling"},
  };
  std::map<std::string, std::string> files;
  for (const Case& c : cases) files[c.language] += std::string(c.line) + "\n";
  for (const auto& [language, lines] : files) {
    if (language == "en") {
      // New English keys go into the copy of the reference.
      std::ofstream(sources / "en.txt", std::ios::app) << lines;
    } else {
      std::ofstream(sources / (language + ".txt")) << "#! status: partial\n" << lines;
    }
  }
  const std::string gen = std::string(ZV_PYTHON) + " " + ZV_SOURCE_DIR +
                          "/scripts/gen-catalogs.py --root " + temp.path().string();
  run(gen);
  const auto [status, out] = run(gen + " --check");
  EXPECT_NE(status, 0);
  for (const Case& c : cases) {
    const std::string line = c.line;
    const std::string key = line.substr(0, line.find('\t'));
    const std::string prefix = std::string(c.language) + ": '" + key + "'";
    if (*c.reported) {
      EXPECT_NE(out.find(std::string(c.language) + ": " + c.reported), std::string::npos)
          << c.line << "\n"
          << out;
    } else {
      EXPECT_EQ(out.find(prefix), std::string::npos) << c.line << "\n" << out;
    }
  }
}

TEST(Catalogs, HeaderAndSortedUniqueKeys) {
  for (std::string_view code : kLanguages) {
    const std::string_view text = *catalog_text(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.back(), '\n') << code;
    const std::string_view first = text.substr(0, text.find('\n'));
    EXPECT_TRUE(first.starts_with("# Generado por scripts/gen-catalogs.py")) << code;
    EXPECT_TRUE(first.ends_with("(" + std::string(code) + ").")) << code;
    std::string_view rest = text.substr(first.size() + 1);
    std::string previous;
    while (!rest.empty()) {
      const std::string_view line = rest.substr(0, rest.find('\n'));
      rest.remove_prefix(line.size() + 1);
      const std::size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string_view::npos) << code << ": " << line;
      const std::string key(line.substr(0, tab));
      // Code-point order is byte order for UTF-8.
      EXPECT_LT(previous, key) << code;
      EXPECT_EQ(line.find('\r'), std::string_view::npos) << code << ": " << key;
      previous = key;
    }
  }
}

TEST(Catalogs, ConsistentWithEnglish) {
  const Catalog en = parse_catalog(*catalog_text("en"));
  std::map<std::string_view, std::set<std::string_view>> families;
  for (const auto& [key, text] : en.entries()) {
    auto [base, suffix] = split_plural(key);
    if (!suffix.empty()) families[base].insert(suffix);
  }
  EXPECT_FALSE(families.empty());
  for (std::string_view code : kLanguages) {
    const Catalog c = parse_catalog(*catalog_text(code));
    const auto allowed = allowed_suffixes(code);
    std::map<std::string_view, std::set<std::string_view>> have;
    for (const auto& [key, text] : c.entries()) {
      auto [base, suffix] = split_plural(key);
      std::optional<std::string_view> reference;
      if (!suffix.empty()) {
        have[base].insert(suffix);
        EXPECT_TRUE(allowed.contains(suffix)) << code << ": " << key;
        EXPECT_TRUE(families.contains(base)) << code << ": " << key;
        reference = en.get(std::string(base) + "_other");
        if (!reference) reference = en.get(key);
      } else {
        reference = en.get(key);
      }
      ASSERT_TRUE(reference) << code << ": " << key << " is not an English key";
      auto expected = placeholders(*reference);
      // Where a form stands for exactly one number, the number may be left out.
      if (placeholders(text) != expected && stands_for_one_number(code, suffix)) {
        expected.erase(count_placeholder(split_plural(key).first));
      }
      EXPECT_EQ(placeholders(text), expected) << code << ": " << key;
    }
    if (!source_is_complete(code)) continue;
    for (const auto& [key, text] : en.entries()) {
      if (split_plural(key).second.empty()) {
        EXPECT_TRUE(c.get(key)) << code << " lacks " << key;
      }
    }
    for (const auto& [base, suffixes] : families) {
      for (auto s : required_suffixes(code)) {
        EXPECT_TRUE(have[base].contains(s)) << code << ": " << base << s;
      }
    }
  }
}

}  // namespace
}  // namespace zv::i18n

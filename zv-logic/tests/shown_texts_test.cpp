// What the windows show comes from the catalogs: the sources of the desktop
// and of the models behind its windows are read for the ways an untranslated
// text slips in (a size from GLib, a percentage sign written in code, a bare
// ": " between two texts, the message an error value carries).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zv {
namespace {

namespace fs = std::filesystem;

struct Literal {
  std::string text;  // as written, escapes kept
  int line = 0;
};

// The code with comments removed and every literal emptied, one entry per
// line, and the string literals on their own.
struct Scanned {
  std::vector<std::string> code;
  std::vector<Literal> literals;
};

Scanned scan(std::string_view source) {
  Scanned out;
  out.code.emplace_back();
  int line = 1;
  auto put = [&](char c) {
    if (c == '\n') {
      out.code.emplace_back();
      ++line;
    } else {
      out.code.back() += c;
    }
  };
  std::size_t i = 0;
  while (i < source.size()) {
    const char c = source[i];
    if (source.substr(i, 2) == "//") {
      while (i < source.size() && source[i] != '\n') ++i;
      continue;
    }
    if (source.substr(i, 2) == "/*") {
      const std::size_t end = source.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? source.size() : end + 2;
      for (; i < stop; ++i) {
        if (source[i] == '\n') put('\n');
      }
      continue;
    }
    if (c == 'R' && i + 1 < source.size() && source[i + 1] == '"') {
      const std::size_t open = source.find('(', i + 2);
      const std::string close = ")" + std::string(source.substr(i + 2, open - i - 2)) + "\"";
      const std::size_t end = source.find(close, open);
      const std::size_t stop = end == std::string_view::npos ? source.size() : end + close.size();
      out.literals.push_back({std::string(source.substr(open + 1, end - open - 1)), line});
      for (; i < stop; ++i) {
        if (source[i] == '\n') put('\n');
      }
      out.code.back() += "\"\"";
      continue;
    }
    if (c == '"' || c == '\'') {
      // A digit separator (1'000) is no character literal.
      if (c == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1]))) {
        put(c);
        ++i;
        continue;
      }
      std::string text;
      std::size_t j = i + 1;
      while (j < source.size() && source[j] != c && source[j] != '\n') {
        if (source[j] == '\\' && j + 1 < source.size()) text += source[j++];
        text += source[j++];
      }
      if (c == '"') out.literals.push_back({text, line});
      out.code.back() += c == '"' ? "\"\"" : "''";
      i = j + 1;
      continue;
    }
    put(c);
    ++i;
  }
  return out;
}

// A '%' that is not a printf or strftime conversion.
bool has_percent_sign(std::string_view literal) {
  static const std::regex conversion(
      R"(%[-+ #0_^]*(\*|\d+)?(\.(\*|\d+))?(hh|h|ll|l|L|z|j|t|E|O)?[A-Za-z%])");
  const std::string rest = std::regex_replace(std::string(literal), conversion, "");
  return rest.find('%') != std::string::npos;
}

bool is_bare_colon(std::string_view literal) {
  std::string t(literal);
  std::erase(t, ' ');
  return t == ":" || t == "\xef\xbc\x9a";  // also the full-width colon
}

// Lines that are not shown in a window, where an error's own message or a
// colon join may stay (the code as scanned: literals emptied).
struct Allowed {
  std::string_view file;  // relative to the repository
  std::string_view code;  // a piece of the line
};
constexpr Allowed kAllowed[] = {
    // Written to stderr for the one who runs the program from a terminal.
    {"zv-app/src/zvapp/updates/check.cpp", "saved.error().message.c_str()"},
    // A command-line line: "zorvia compress: …", as every one of them starts.
    {"zv-app/src/zvapp/main/main.cpp", "word + \"\" + std::string(i18n::tr(\"\"))"},
};

bool allowed(std::string_view file, std::string_view line) {
  for (const Allowed& a : kAllowed) {
    if (file == a.file && line.find(a.code) != std::string_view::npos) return true;
  }
  return false;
}

std::vector<std::string> findings(std::string_view file, std::string_view source) {
  static const std::regex message(R"(\berror(\(\))?\s*\.\s*message\b)");
  std::vector<std::string> found;
  const Scanned s = scan(source);
  auto where = [&](int line) { return std::string(file) + ":" + std::to_string(line) + ": "; };
  for (std::size_t n = 0; n < s.code.size(); ++n) {
    const std::string& line = s.code[n];
    const int number = static_cast<int>(n) + 1;
    if (line.find("g_format_size") != std::string::npos) {
      found.push_back(where(number) + "a size from GLib (use i18n::byte_size)");
    }
    if (std::regex_search(line, message) && !allowed(file, line)) {
      found.push_back(where(number) + "an error's own message (show the kind's text)");
    }
  }
  for (const Literal& l : s.literals) {
    if (has_percent_sign(l.text)) {
      found.push_back(where(l.line) + "a percent sign in code (use i18n::percent)");
    }
    if (is_bare_colon(l.text) && !allowed(file, s.code[static_cast<std::size_t>(l.line) - 1])) {
      found.push_back(where(l.line) + "a bare colon join (use the catalog's pattern)");
    }
  }
  return found;
}

TEST(ShownTexts, TheCheckFindsEachSlip) {
  struct Case {
    const char* what;
    const char* source;
    std::size_t found;
  };
  const Case cases[] = {
      {"GLib size", "char* s = g_format_size(n);", 1},
      {"percent sign", "return std::to_string(v) + \"%\";", 1},
      {"percent in a text", "label(\"Opacity: 30%\");", 1},
      {"bare join", "name + \": \" + why", 1},
      {"full-width join", "name + \"\xef\xbc\x9a\" + why", 1},
      {"core message", "show_alert(w, title, saved.error().message);", 1},
      {"message of an error reference", "set_status(s, error.message, false);", 1},
      // Not slips.
      {"printf conversions", "std::snprintf(b, n, \"%.1f %s %d %%\", x, s, i);", 0},
      {"a date format", "g_date_time_format(t, \"%x %H:%M\");", 0},
      {"a percent before a number", "label(\"%30\");", 1},
      {"a GError's message", "show(error->message);", 0},
      {"a comment", "// 30% of \": \" with g_format_size and error.message", 0},
      {"a block comment", "/* g_format_size(n) */ int x = 1'000;", 0},
      {"a separator that is no join", "a + \" · \" + b", 0},
      {"a raw string", "const char* css = R\"(a { width: 50%; })\";", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findings("x.cpp", c.source).size(), c.found) << c.what;
  }
}

TEST(ShownTexts, WindowsAndTheirModelsShowOnlyCatalogTexts) {
  const fs::path root(ZV_SOURCE_DIR);
  const char* folders[] = {"zv-app/src/zvapp", "zv-logic/src/zvlogic/view",
                           "zv-logic/src/zvlogic/batch"};
  std::vector<std::string> found;
  std::size_t files = 0;
  for (const char* folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& path = entry.path();
      if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) {
        continue;
      }
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string relative = fs::relative(path, root).generic_string();
      for (std::string& f : findings(relative, text.str())) found.push_back(std::move(f));
      ++files;
    }
  }
  EXPECT_GT(files, 100u);
  std::string listed;
  for (const std::string& f : found) listed += f + "\n";
  EXPECT_TRUE(found.empty()) << listed;
}

}  // namespace
}  // namespace zv

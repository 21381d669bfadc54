/*
 * Turns text keys into interface texts in one language that is settled once per process. The
 * setting or the locale environment yields a code, the code selects an embedded catalog, and the
 * parsed catalogs are published through an atomic pointer that is never replaced afterwards.
 * Lookups read that state without a lock, falling back to English and then to the key. Counts,
 * sizes and percentages fetch a template that way and fill its numbered placeholders. Choose the
 * language before the first lookup: a lookup that comes earlier fixes English for the whole run.
 */
#include "zvlogic/i18n.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "zvcore/utf8.h"
#include "zvlogic/text.h"

namespace zv::embedded {
// Arrays of unknown bound have no sizeof here, so the length of each catalog comes from its
// matching size constant.
extern const unsigned char catalog_ar[], catalog_de[], catalog_en[], catalog_es[], catalog_fr[],
    catalog_it[], catalog_ja[], catalog_ko[], catalog_nl[], catalog_pl[], catalog_pt[],
    catalog_ru[], catalog_tr[], catalog_zh[];
extern const std::size_t catalog_ar_size, catalog_de_size, catalog_en_size, catalog_es_size,
    catalog_fr_size, catalog_it_size, catalog_ja_size, catalog_ko_size, catalog_nl_size,
    catalog_pl_size, catalog_pt_size, catalog_ru_size, catalog_tr_size, catalog_zh_size;
}  // namespace zv::embedded

namespace zv::i18n {
namespace {

// Filled completely before it is published and only read after that, so readers need no lock. The
// code is a view and must refer to storage that lasts as long as the process.
struct LanguageState {
  std::string_view code;
  Catalog current;
  // Empty when the state was created by a lookup before init_language.
  Catalog english;
  // When set, the English member stays empty and the fallback reads the current catalog, which
  // saves parsing the English text twice.
  bool current_is_english = false;
};

// Null until the first lookup or language choice; then it points to the same object for good.
std::atomic<const LanguageState*> g_state{nullptr};
std::mutex g_state_mutex;

// Texts a test put in place; never shrinks, so the views tr hands out stay
// valid. Looked at only once a test has set one.
std::atomic<bool> g_has_test_texts{false};
std::mutex g_test_texts_mutex;
// Map nodes do not move on insertion, so views of stored texts survive later additions. The
// transparent comparator lets a string_view be looked up without building a string. Hold the texts
// mutex while using the map.
std::map<std::string, std::string, std::less<>>& test_texts() {
  static auto* texts = new std::map<std::string, std::string, std::less<>>();
  return *texts;
}

// The code passed in must be a literal or an element of kLanguages, as decide_language returns,
// because the state keeps only the view.
const LanguageState& create_state(std::optional<std::string_view> code_choice) {
  std::lock_guard lock(g_state_mutex);
  // Another thread may have published a state while this one waited for the mutex; that one wins
  // and the choice given here is dropped.
  if (const auto* s = g_state.load(std::memory_order_acquire)) return *s;
  auto* state = new LanguageState;  // never freed: lives until the process ends
  if (code_choice) {
    state->code = *code_choice;
    if (auto text = catalog_text(state->code)) state->current = parse_catalog(*text);
    if (state->code == "en") {
      state->current_is_english = true;
    } else {
      state->english = parse_catalog(*catalog_text("en"));
    }
  } else {
    // A lookup before the language was chosen: English for the whole run.
    state->code = "en";
    state->current = parse_catalog(*catalog_text("en"));
    state->current_is_english = true;
  }
  // The release store comes last: a thread that sees the pointer through an acquire load also sees
  // the filled catalogs.
  g_state.store(state, std::memory_order_release);
  return *state;
}

const LanguageState& state() {
  if (const auto* s = g_state.load(std::memory_order_acquire)) return *s;
  return create_state(std::nullopt);
}

const Catalog& english_of(const LanguageState& s) {
  return s.current_is_english ? s.current : s.english;
}

// A locale variable's value, or none when unset, empty or not UTF-8.
std::optional<std::string_view> locale_variable(const char* name) {
  // The returned view points into the environment block, so it holds only until the variable is
  // changed.
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::string_view value(v);
  if (!utf8::is_valid(value)) return std::nullopt;
  return value;
}

// Cuts at the first dot or at sign: "de_DE.UTF-8" gives "de_DE", and a name with neither comes
// back whole.
std::string_view before_codeset(std::string_view s) {
  return s.substr(0, s.find_first_of(".@"));
}

// Only a doubled backslash, \n and \t are escapes. Before any other character, or at the end of
// the text, the backslash is copied as it stands.
void unescape_into(std::string_view text, std::string& out) {
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '\\') {
        out.push_back('\\');
        ++i;
        continue;
      }
      if (next == 'n') {
        out.push_back('\n');
        ++i;
        continue;
      }
      if (next == 't') {
        out.push_back('\t');
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
}

// An unsigned decimal index with at most one leading '+', or none.
std::optional<std::uint64_t> parse_index(std::string_view s) {
  // from_chars accepts no plus sign, so one is removed here; a second one makes the parse fail.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Rejects an overflowing number as well as trailing characters: "1a" stops before the end and
  // gives none.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string_view> Catalog::get(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::string_view plural_suffix(PluralCategory category) {
  switch (category) {
    case PluralCategory::Zero:
      return "_zero";
    case PluralCategory::One:
      return "_one";
    case PluralCategory::Two:
      return "_two";
    case PluralCategory::Few:
      return "_few";
    case PluralCategory::Many:
      return "_many";
    case PluralCategory::Other:
      break;
  }
  return "_other";
}

// Appends without clearing, so the output can be built up piece by piece. The buffer holds the
// longest case, a tiny double in fixed notation with well over 300 digits.
void Arg::append_to(std::string& out) const {
  if (const auto* s = std::get_if<std::string>(&value_)) {
    out += *s;
    return;
  }
  char buf[512];
  std::to_chars_result r{};
  if (const auto* i = std::get_if<std::int64_t>(&value_)) {
    r = std::to_chars(buf, buf + sizeof buf, *i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&value_)) {
    r = std::to_chars(buf, buf + sizeof buf, *u);
  } else {
    // The widened value serves only the NaN and infinity tests below.
    const double d =
        std::holds_alternative<float>(value_) ? std::get<float>(value_) : std::get<double>(value_);
    if (d != d) {
      out += "NaN";
      return;
    }
    if (d == std::numeric_limits<double>::infinity()) {
      out += "inf";
      return;
    }
    if (d == -std::numeric_limits<double>::infinity()) {
      out += "-inf";
      return;
    }
    // A float is formatted as a float: 0.1f gives "0.1", while its widened double would give
    // "0.10000000149011612".
    if (const auto* f = std::get_if<float>(&value_)) {
      r = std::to_chars(buf, buf + sizeof buf, *f, std::chars_format::fixed);
    } else {
      r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    }
  }
  out.append(buf, r.ptr);
}

// The first choice holds: later calls ignore their setting and return the code in effect. Two
// racing first calls may both decide, but create_state keeps just one result.
std::string_view init_language(std::optional<std::string_view> setting) {
  if (const auto* s = g_state.load(std::memory_order_acquire)) return s->code;
  return create_state(detail::decide_language(setting)).code;
}

std::string_view current_language() {
  return state().code;
}

std::string_view tr(std::string_view key) {
  // The flag keeps ordinary runs from taking the mutex on each lookup.
  if (g_has_test_texts.load(std::memory_order_acquire)) {
    std::lock_guard lock(g_test_texts_mutex);
    if (auto it = test_texts().find(key); it != test_texts().end()) return it->second;
  }
  const auto& s = state();
  if (auto t = s.current.get(key)) return *t;
  if (auto t = english_of(s).get(key)) return *t;
  return key;
}

// The flag is raised after the insertion and under the mutex, so a lookup that sees it finds the
// text.
void set_text_for_tests(std::string key, std::string text) {
  std::lock_guard lock(g_test_texts_mutex);
  auto [it, added] = test_texts().try_emplace(std::move(key), std::move(text));
  // A text already handed out stays valid: the first one set for a key holds.
  (void)it;
  (void)added;
  g_has_test_texts.store(true, std::memory_order_release);
}

// The category is worked out again for the English fallback because the rules differ: 21 is One in
// Russian but Other in English. Texts set for tests are not consulted here.
std::string tr_plural(std::string_view key, std::uint64_t n) {
  const auto& s = state();
  if (auto t = lookup_plural(key, s.current, plural_category(s.code, n))) return std::string(*t);
  if (auto t = lookup_plural(key, english_of(s), plural_category("en", n))) {
    return std::string(*t);
  }
  return std::string(key);
}

// With a single argument only index 0 is filled; a "{1}" in the template stays in place for a
// later fill.
std::string counted(std::string_view key, std::uint64_t n) {
  return fill_placeholders(tr_plural(key, n), {n});
}

namespace {

// A count of tenths as the number it stands for: "24.1", "24,1".
std::string tenths_text(std::uint64_t tenths) {
  // 241 splits into 24 and 1, joined by the translated decimal mark.
  std::string number = std::to_string(tenths / 10);
  number += tr("size.decimalMark");
  number += static_cast<char>('0' + tenths % 10);
  return number;
}

}  // namespace

// Example: 24,100 bytes stay at base 1000, a tenth is 100 bytes, and 241 tenths are written as
// 24.1 in the first unit.
std::string byte_size(std::uint64_t bytes) {
  if (bytes < 1000) return counted("size.bytes", bytes);
  static constexpr std::string_view kUnits[] = {"size.kilobytes", "size.megabytes",
                                                "size.gigabytes", "size.terabytes",
                                                "size.petabytes", "size.exabytes"};
  std::size_t unit = 0;
  std::uint64_t base = 1000;
  // The unit bound also prevents overflow: base reaches at most 10^18, which fits in 64 bits.
  while (unit + 1 < std::size(kUnits) && bytes >= base * 1000) {
    base *= 1000;
    ++unit;
  }
  // Tenths of the unit, rounded half up without overflowing.
  auto tenths_of = [bytes](std::uint64_t unit_bytes) {
    // Dividing by a tenth of the unit avoids multiplying bytes by ten, which could overflow for
    // large values.
    const std::uint64_t tenth = unit_bytes / 10;
    return bytes / tenth + ((bytes % tenth) * 2 >= tenth ? 1 : 0);
  };
  std::uint64_t tenths = tenths_of(base);
  // What rounds up to 1000.0 is written in the next unit.
  if (tenths >= 10000 && unit + 1 < std::size(kUnits)) {
    // 999,950 bytes give 10000 tenths of a kilobyte; counted again with the next base they give 10
    // tenths, shown as 1.0.
    base *= 1000;
    ++unit;
    tenths = tenths_of(base);
  }
  return fill_placeholders(tr(kUnits[unit]), {tenths_text(tenths)});
}

std::string one_decimal(double value) {
  if (!std::isfinite(value)) value = 0;
  // Far past any value shown with a decimal; keeps the cast defined.
  const double tenths = std::min(std::round(std::fabs(value) * 10.0), 1e18);
  const auto whole = static_cast<std::uint64_t>(tenths);
  // The sign depends on the rounded amount: -0.04 becomes "0.0", not "-0.0", while -2.5 keeps its
  // minus.
  return (value < 0 && whole != 0 ? "-" : "") + tenths_text(whole);
}

std::string percent(std::int64_t value) {
  return fill_placeholders(tr("view.zoomPercent"), {static_cast<long long>(value)});
}

// The first mark takes the direction from the text's own first strong character; the second ends
// the isolate, which would otherwise run on to the end of the paragraph.
std::string isolate(std::string_view text) {
  std::string out = "\u2068";
  out += text;
  out += "\u2069";
  return out;
}

// For Few and the key "files" the probes are "files_few", "files_other" and "files", so a catalog
// may leave out forms it does not distinguish.
std::optional<std::string_view> lookup_plural(std::string_view key, const Catalog& catalog,
                                              PluralCategory category) {
  std::string probe(key);
  probe += plural_suffix(category);
  if (auto t = catalog.get(probe)) return t;
  probe.assign(key);
  probe += "_other";
  if (auto t = catalog.get(probe)) return t;
  return catalog.get(key);
}

// Languages without a branch of their own share the last line: One for exactly 1, otherwise Other.
PluralCategory plural_category(std::string_view code, std::uint64_t n) {
  const std::uint64_t mod10 = n % 10, mod100 = n % 100;
  if (code == "ja" || code == "ko" || code == "zh") return PluralCategory::Other;
  if (code == "ar") {
    if (n == 0) return PluralCategory::Zero;
    if (n == 1) return PluralCategory::One;
    if (n == 2) return PluralCategory::Two;
    // The last two digits decide from here on: 103 is Few, 111 is Many, and 100 to 102 fall
    // through to Other.
    if (mod100 >= 3 && mod100 <= 10) return PluralCategory::Few;
    if (mod100 >= 11) return PluralCategory::Many;
    return PluralCategory::Other;
  }
  // Shared by Russian and Polish: 22 is few, but 12 to 14 are not, despite their last digit.
  const bool few = mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14);
  if (code == "ru") {
    if (mod10 == 1 && mod100 != 11) return PluralCategory::One;
    return few ? PluralCategory::Few : PluralCategory::Many;
  }
  if (code == "pl") {
    // Polish compares the whole number, so 21 is Many here although Russian makes it One.
    if (n == 1) return PluralCategory::One;
    return few ? PluralCategory::Few : PluralCategory::Many;
  }
  // Zero is also divisible by a million; without the first test it would become Many in Spanish,
  // Italian and Portuguese.
  const bool million = n != 0 && n % 1000000 == 0;
  if (code == "fr") {
    if (n <= 1) return PluralCategory::One;
    return million ? PluralCategory::Many : PluralCategory::Other;
  }
  if (code == "es" || code == "it" || code == "pt") {
    if (n == 1) return PluralCategory::One;
    return million ? PluralCategory::Many : PluralCategory::Other;
  }
  return n == 1 ? PluralCategory::One : PluralCategory::Other;
}

// One pass from left to right. Filled-in arguments go straight to the output and are not scanned
// again, so braces inside a file name stay literal.
std::string fill_placeholders(std::string_view tmpl, std::span<const Arg> args) {
  std::string out;
  out.reserve(tmpl.size() + 16);
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const char c = tmpl[i];
    // Doubled braces are tested before placeholders, so "{{0}}" comes out as "{0}" and takes no
    // argument.
    if (c == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
      out.push_back('{');
      i += 2;
      continue;
    }
    if (c == '}' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
      out.push_back('}');
      i += 2;
      continue;
    }
    if (c == '{') {
      const std::size_t close = tmpl.find('}', i + 1);
      if (close != std::string_view::npos) {
        std::string_view inner = tmpl.substr(i + 1, close - i - 1);
        // Anything after a colon is ignored: "{0:x}" is filled like "{0}".
        inner = inner.substr(0, inner.find(':'));
        if (auto index = parse_index(inner); index && *index < args.size()) {
          args[*index].append_to(out);
          i = close + 1;
          continue;
        }
      }
    }
    // A brace that opens no usable placeholder is copied alone and the scan moves on by one, so in
    // "{a {0}" the inner "{0}" is still filled.
    out.push_back(c);
    ++i;
  }
  return out;
}

// "pt_BR.UTF-8" loses its codeset, becomes "pt-br" and matches on "pt"; region and script play no
// part.
std::optional<std::string_view> normalize_language(std::string_view tag) {
  std::string trimmed = text::trim_white_space(before_codeset(tag));
  if (trimmed.empty() || trimmed == "C" || trimmed == "POSIX") return std::nullopt;
  for (char& ch : trimmed) {
    if (ch == '_') ch = '-';
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  std::string_view primary = std::string_view(trimmed).substr(0, trimmed.find('-'));
  for (std::string_view code : kLanguages) {
    // Returns the constant from kLanguages, since a view into the local string would dangle.
    if (primary == code) return code;
  }
  return std::nullopt;
}

std::string_view locale_for_language(std::string_view code) {
  // The catalogs are Simplified Chinese and Brazilian Portuguese: the
  // toolkit's own texts are asked for in the same variety.
  if (code == "zh") return "zh_CN";
  if (code == "pt") return "pt_BR";
  for (std::string_view known : kLanguages) {
    if (code == known) return known;
  }
  return "en";
}

// The view covers the embedded bytes by their stated size, so no terminating zero is needed, and
// it stays valid for the whole process.
std::optional<std::string_view> catalog_text(std::string_view code) {
  using namespace zv::embedded;
  struct Entry {
    std::string_view code;
    const unsigned char* data;
    const std::size_t* size;
  };
  static const Entry table[] = {
      {"ar", catalog_ar, &catalog_ar_size}, {"de", catalog_de, &catalog_de_size},
      {"en", catalog_en, &catalog_en_size}, {"es", catalog_es, &catalog_es_size},
      {"fr", catalog_fr, &catalog_fr_size}, {"it", catalog_it, &catalog_it_size},
      {"ja", catalog_ja, &catalog_ja_size}, {"ko", catalog_ko, &catalog_ko_size},
      {"nl", catalog_nl, &catalog_nl_size}, {"pl", catalog_pl, &catalog_pl_size},
      {"pt", catalog_pt, &catalog_pt_size}, {"ru", catalog_ru, &catalog_ru_size},
      {"tr", catalog_tr, &catalog_tr_size}, {"zh", catalog_zh, &catalog_zh_size},
  };
  for (const auto& entry : table) {
    if (entry.code == code) {
      return std::string_view(reinterpret_cast<const char*>(entry.data), *entry.size);
    }
  }
  return std::nullopt;
}

// Reads one entry per line, key and text separated by the first tab; further tabs belong to the
// text. Lines without a tab or starting with # are skipped.
Catalog parse_catalog(std::string_view text) {
  Catalog catalog;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Advancing before the skips below keeps a comment or malformed line from looping forever.
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view key = line.substr(0, tab);
    std::string_view value = line.substr(tab + 1);
    if (value.find('\\') != std::string_view::npos) {
      // Each unescaped text gets its own heap string, so its address holds when the vector grows
      // or the catalog is moved into the state.
      auto owned = std::make_unique<std::string>();
      unescape_into(value, *owned);
      value = *owned;
      catalog.owned_.push_back(std::move(owned));
    }
    // When a key occurs twice, the later line replaces the earlier one.
    catalog.entries_.insert_or_assign(key, value);
  }
  return catalog;
}

namespace detail {

// Results are literals or kLanguages elements, which create_state relies on. An unsupported
// setting is treated like "system" and leaves the choice to the environment.
std::string_view decide_language(std::optional<std::string_view> setting) {
  if (setting && *setting != "system") {
    if (auto code = normalize_language(*setting)) return *code;
  }
  std::optional<std::string_view> locale;
  // The first variable with a usable value decides alone; a later one is not tried even if this
  // one names an unsupported language.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if ((locale = locale_variable(name))) break;
  }
  if (!locale) return "en";
  const std::string_view base = before_codeset(*locale);
  // A plain C or POSIX locale, also written "C.UTF-8", means English and keeps LANGUAGE from being
  // consulted.
  if (base == "C" || base == "POSIX") return "en";
  // A colon-separated preference list: "xx:fr:de" skips the unsupported first entry and gives
  // "fr". If no entry matches, the locale itself is used.
  if (const char* language = std::getenv("LANGUAGE")) {
    std::string_view list(language);
    while (true) {
      const std::size_t colon = list.find(':');
      if (auto code = normalize_language(list.substr(0, colon))) return *code;
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  return normalize_language(*locale).value_or("en");
}

}  // namespace detail
}  // namespace zv::i18n

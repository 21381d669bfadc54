// Translation: the 14 embedded language catalogs, the language choice from
// the locale environment, plural forms and positional placeholders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zv::i18n {

// The supported codes, "en" being the fallback.
inline constexpr std::string_view kLanguages[] = {"ar", "de", "en", "es", "fr", "it", "ja",
                                                  "ko", "nl", "pl", "pt", "ru", "tr", "zh"};

// One parsed catalog: key → text. Keys and texts without escapes point into
// the parsed text, which must outlive the catalog (the embedded catalogs live
// for the whole process); unescaped texts are owned here.
class Catalog {
 public:
  std::optional<std::string_view> get(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }
  const std::unordered_map<std::string_view, std::string_view>& entries() const { return entries_; }

 private:
  friend Catalog parse_catalog(std::string_view text);
  std::unordered_map<std::string_view, std::string_view> entries_;
  // Backing store for unescaped texts; node-based so views stay valid.
  std::vector<std::unique_ptr<std::string>> owned_;
};

enum class PluralCategory : std::uint8_t { Zero = 0, One, Two, Few, Many, Other };

// "_zero", "_one", ... "_other".
std::string_view plural_suffix(PluralCategory category);

// A displayable argument of fill_placeholders: text or a number.
class Arg {
 public:
  Arg(std::string_view s) : value_(std::string(s)) {}
  Arg(const std::string& s) : value_(s) {}
  Arg(const char* s) : value_(std::string(s)) {}
  Arg(int v) : value_(static_cast<std::int64_t>(v)) {}
  Arg(long v) : value_(static_cast<std::int64_t>(v)) {}
  Arg(long long v) : value_(static_cast<std::int64_t>(v)) {}
  Arg(unsigned v) : value_(static_cast<std::uint64_t>(v)) {}
  Arg(unsigned long v) : value_(static_cast<std::uint64_t>(v)) {}
  Arg(unsigned long long v) : value_(static_cast<std::uint64_t>(v)) {}
  Arg(double v) : value_(v) {}
  Arg(float v) : value_(v) {}

  // The plain display form: the text itself, integers in decimal, floating
  // point in the shortest decimal that reads back the same, without exponent.
  void append_to(std::string& out) const;

 private:
  std::variant<std::string, std::int64_t, std::uint64_t, double, float> value_;
};

// Decides the language (setting first, then the locale environment), creates
// the process-wide state unless it exists, and returns the code in effect.
std::string_view init_language(std::optional<std::string_view> setting = std::nullopt);
std::string_view current_language();

// Current catalog, then English, then the key itself. Catalog texts live for
// the whole process; a missing key comes back as the view that was passed.
std::string_view tr(std::string_view key);
// The plural template of key for n: current catalog with the current
// language's category, then English with the English category, then the key.
std::string tr_plural(std::string_view key, std::uint64_t n);

// For tests only: from now on `key` reads `text` through tr, whatever the
// language (a window test's title with markup characters, say).
void set_text_for_tests(std::string key, std::string text);

// key + suffix, then key + "_other", then key, in this one catalog.
std::optional<std::string_view> lookup_plural(std::string_view key, const Catalog& catalog,
                                              PluralCategory category);
// CLDR cardinal category of a non-negative integer in a language.
PluralCategory plural_category(std::string_view code, std::uint64_t n);

std::string fill_placeholders(std::string_view tmpl, std::span<const Arg> args);
inline std::string fill_placeholders(std::string_view tmpl, std::initializer_list<Arg> args) {
  return fill_placeholders(tmpl, std::span<const Arg>(args.begin(), args.size()));
}

// The plural form of key for n with "{0}" filled with n: a counted text, or
// the counted part that a text with two counts takes for its second one.
std::string counted(std::string_view key, std::uint64_t n);

// A byte size as the interface language writes it: below 1000 the counted
// bytes, above in decimal units (1 kB = 1000 bytes) with one decimal in the
// language's decimal mark ("24.1 kB", "24,1 kB", "24,1 ko").
std::string byte_size(std::uint64_t bytes);
// A number with one decimal in the interface language's decimal mark
// ("2.5", "2,5"); not finite gives 0.
std::string one_decimal(double value);
// A percentage as the interface language writes it ("30%", "30 %", "%30").
std::string percent(std::int64_t value);

// Text of its own direction inside a sentence (between U+2068 and U+2069),
// so that an English system text or a Latin file name keeps its order in an
// Arabic sentence and the sentence keeps its own.
std::string isolate(std::string_view text);

// A locale name or language tag → one of the supported codes.
std::optional<std::string_view> normalize_language(std::string_view tag);
// The locale that start-up looks for to match the interface language.
std::string_view locale_for_language(std::string_view code);
// The embedded catalog text of a supported code.
std::optional<std::string_view> catalog_text(std::string_view code);
Catalog parse_catalog(std::string_view text);

namespace detail {
// The language choice alone, from the setting and the current environment.
std::string_view decide_language(std::optional<std::string_view> setting);
}  // namespace detail

}  // namespace zv::i18n

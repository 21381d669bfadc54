/*
 * Prepares text for matching and for file names: white space is cut from the ends, and accented
 * Latin letters are reduced to plain ones. The trimming functions share one scan that yields byte
 * offsets; two of them return views into the caller's buffer, the third a re-encoded copy. Folding
 * runs in two stages, ICU lower-casing and then a per-character table, and slug keeps just the
 * ASCII letters and digits of that result.
 */
#include "zvlogic/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

#include "zvcore/utf8.h"

namespace zv::text {

// Expects lower-case input: 'Á' falls to the default and comes back unchanged, which is why
// fold_ascii lowers the text first.
char32_t fold_char(char32_t c) {
  switch (c) {
    case U'à':
    case U'á':
    case U'â':
    case U'ã':
    case U'ä':
    case U'å':
    case U'ą':
      return U'a';
    case U'ç':
    case U'ć':
      return U'c';
    case U'è':
    case U'é':
    case U'ê':
    case U'ë':
    case U'ę':
      return U'e';
    case U'ì':
    case U'í':
    case U'î':
    case U'ï':
    case U'ı':
      return U'i';
    case U'ñ':
    case U'ń':
      return U'n';
    case U'ò':
    case U'ó':
    case U'ô':
    case U'õ':
    case U'ö':
    case U'ø':
      return U'o';
    case U'ù':
    case U'ú':
    case U'û':
    case U'ü':
      return U'u';
    case U'ğ':
      return U'g';
    case U'ł':
      return U'l';
    case U'ś':
    case U'ş':
      return U's';
    case U'ź':
    case U'ż':
      return U'z';
    default:
      return c;
  }
}

bool is_white_space(char32_t c) {
  return utf8::is_white_space(c);
}

namespace {

// Byte offsets of the first character that is not white space and of the end
// of the last one; invalid bytes count as characters.
std::pair<std::size_t, std::size_t> content_bounds(std::string_view s) {
  std::size_t first = s.size();
  std::size_t last_end = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte sets the wanted length: 0xC3 wants 2 bytes, 0xE2 wants 3. A stray continuation
    // byte such as 0x80 is below 0xC0 and is taken alone.
    const std::size_t want = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::size_t len = 1;
    // Stops at the end of the text or at a byte that continues nothing, so a cut-off sequence does
    // not swallow the next character. len is at least 1, which keeps the outer loop moving.
    while (len < want && i + len < s.size() &&
           (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) {
      ++len;
    }
    const std::u32string cp = utf8::decode(s.substr(i, len));
    const bool space = cp.size() == 1 && is_white_space(cp[0]);
    if (!space) {
      first = std::min(first, i);
      last_end = i + len;
    }
    i += len;
  }
  // For blank text last_end is still 0 and first is s.size(), the pair that trim tests for.
  return {first, last_end};
}

}  // namespace

std::string_view trim(std::string_view s) {
  const auto [first, last_end] = content_bounds(s);
  // Without this test the subtraction below would wrap around for blank text: three spaces give
  // first 3 and last_end 0.
  if (first >= last_end) return s.substr(0, 0);
  return s.substr(first, last_end - first);
}

std::string_view trim_end(std::string_view s) {
  return s.substr(0, content_bounds(s).second);
}

std::string trim_white_space(std::string_view text) {
  // The same bounds as trim: invalid bytes are never white space, so only
  // the re-encoding differs.
  return utf8::encode(utf8::decode(trim(text)));
}

std::string fold_ascii(std::string_view text) {
  // The root locale gives the language-neutral full mapping ("İ" → "i̇").
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string lowered;
  u.toUTF8String(lowered);
  std::u32string cps = utf8::decode(lowered);
  for (char32_t& c : cps) c = fold_char(c);
  return utf8::encode(cps);
}

std::string slug(std::string_view input) {
  const std::string folded = fold_ascii(input);
  std::string out;
  bool pending_separator = false;
  for (char c : folded) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (digit || lower || upper) {
      // The separator is written when the next letter or digit arrives, so runs collapse and none
      // leads or trails: " a  b!" gives "a-b".
      if (pending_separator && !out.empty()) out.push_back('-');
      pending_separator = false;
      out.push_back(upper ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
      pending_separator = true;
    }
  }
  return out;
}

}  // namespace zv::text

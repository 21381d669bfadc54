/*
 * Builds a report on a PDF: its pages, annotations, form fields, attachments, metadata, version
 * and encryption. The file is loaded, if need be without its password, then the catalog is looked
 * up and the report is filled part by part. Damage caught by tolerant or by a helper's own handler
 * leaves the fields concerned at their defaults while the rest is still reported; the error result
 * comes from a failed load. Info entries and attachment names are strings, so they are skipped
 * when the file was opened without its password.
 */
#include "zvcore/tools/pdf_info.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "zvcore/doc/locked.h"
#include "zvcore/internal/pdf_info.h"
#include "zvcore/utf8.h"

namespace zv::pdf_info {
namespace {

// Fields nest at most this deep below /Fields.
constexpr std::uint32_t kMaxFieldDepth = 32;
constexpr std::uint8_t kMaxNameTreeDepth = 32;
constexpr std::size_t kMaxAttachmentNames = 50000;
// The version is looked for in the first bytes only.
constexpr std::size_t kHeaderWindow = 32;

// Unicode's White_Space set, which includes the no-break space but not NUL, although PDF syntax
// counts NUL as white space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Works on code points because several of these spaces take more than one byte in UTF-8. Text made
// only of white space comes back empty.
std::string trim(std::string_view text) {
  const std::u32string chars = utf8::decode(text);
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && is_white_space(chars[begin])) ++begin;
  while (end > begin && is_white_space(chars[end - 1])) --end;
  return utf8::encode(std::u32string_view(chars).substr(begin, end - begin));
}

bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

std::string header_version(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kMarker = "%PDF-";
  if (bytes.size() <= 4) return "unknown";
  const std::string_view window(reinterpret_cast<const char*>(bytes.data()),
                                std::min(bytes.size(), kHeaderWindow));
  // The marker need not be at the very start, only within the window: "%PDF-1.7" gives "1.7", also
  // after a few stray bytes.
  const auto at = window.find(kMarker);
  if (at == std::string_view::npos) return "unknown";
  std::string run;
  for (std::size_t i = at + kMarker.size(); i < window.size(); ++i) {
    const char c = window[i];
    if (!((c >= '0' && c <= '9') || c == '.')) break;
    run += c;
  }
  // A run without a dot, such as "2", or an empty one is not taken for a version.
  if (run.find('.') == std::string::npos) return "unknown";
  return run;
}

float hundredths(float length) {
  return std::round(length * 100.0f) / 100.0f;
}

PdfInfoPage page_entry(PdfDocument& doc, std::uint32_t number, ObjectRef ref) {
  PdfInfoPage page;
  page.number = number;
  // This size stands when no MediaBox can be read. A damaged page still gets its entry, so the
  // list stays in step with the page numbers.
  page.width = 595;
  page.height = 842;
  try {
    if (auto box = doc::page_rect(doc, ref, "MediaBox")) {
      page.width = hundredths((*box)[2] - (*box)[0]);
      page.height = hundredths((*box)[3] - (*box)[1]);
    }
    auto rotate = doc::inherited_attribute(doc, ref, "Rotate");
    // qpdf's type tests look through references; a reference is not a number.
    if (rotate && !rotate->isIndirect() && rotate->isInteger()) {
      page.rotation = rotate->getIntValue();
    }
  } catch (const std::exception&) {
  }
  return page;
}

// Counts array items without looking at what they are. The handler sits inside the loop, so a
// damaged page loses only its own count.
std::uint32_t annotation_count(PdfDocument& doc, const std::vector<ObjectRef>& pages) {
  std::uint32_t count = 0;
  for (ObjectRef ref : pages) {
    try {
      auto page = doc::lookup(doc, ref);
      if (!page || !page->isDictionary()) continue;
      auto annots = doc::resolve(doc, page->getKey("/Annots"));
      if (annots && annots->isArray())
        count += static_cast<std::uint32_t>(annots->getArrayNItems());
    } catch (const std::exception&) {
    }
  }
  return count;
}

std::vector<std::string> attachment_names(PdfDocument& doc, QPDFObjectHandle names) {
  std::vector<std::string> out;
  if (!names.hasKey("/EmbeddedFiles")) return out;
  const auto scan = doc::collect_name_tree(doc, names.getKey("/EmbeddedFiles"), kMaxNameTreeDepth,
                                           kMaxAttachmentNames);
  for (const auto& [name, value] : scan.entries) {
    // Names that are blank after trimming are dropped, so the list can be shorter than the name
    // tree.
    std::string text = trim(doc::decode_text_string(name));
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

void read_info(PdfDocument& doc, PdfInfoReport& report) {
  auto info = doc::resolve(doc, doc.trailer().getKey("/Info"));
  if (!info || !info->isDictionary()) return;
  report.title = info_text(doc, *info, "Title");
  report.author = info_text(doc, *info, "Author");
  report.subject = info_text(doc, *info, "Subject");
  report.keywords = info_text(doc, *info, "Keywords");
  report.creator = info_text(doc, *info, "Creator");
  report.producer = info_text(doc, *info, "Producer");
  report.created = info_text(doc, *info, "CreationDate");
  report.modified = info_text(doc, *info, "ModDate");
  // The dates were read as plain text above; an absent one stays absent instead of becoming an
  // empty string.
  if (report.created) report.created = pdf_date_to_iso(*report.created);
  if (report.modified) report.modified = pdf_date_to_iso(*report.modified);
}

std::uint32_t field_count(PdfDocument& doc, QPDFObjectHandle catalog) {
  auto acro = doc::get_dict(doc, catalog, "AcroForm");
  if (!acro) return 0;
  auto fields = doc::resolve(doc, acro->getKey("/Fields"));
  if (!fields || !fields->isArray()) return 0;
  // Shared by all the top-level fields, so an indirect field reachable from two of them is counted
  // once.
  std::set<ObjectRef> visited;
  std::uint32_t count = 0;
  for (const auto& field : fields->getArrayAsVector()) {
    count += count_fields(doc, field, 0, visited);
  }
  return count;
}

// Runs one part of the report; damage it meets leaves its fields as they are.
template <class F>
void tolerant(F&& part) {
  // What the part had already written to the report before throwing is kept.
  try {
    part();
  } catch (const std::exception&) {
  }
}

}  // namespace

// A missing key, a value that is not a string, blank text and damage all give the same empty
// result, so callers cannot tell them apart.
std::optional<std::string> info_text(PdfDocument& doc, QPDFObjectHandle dict,
                                     std::string_view key) {
  try {
    const std::string k = "/" + std::string(key);
    if (!dict.isDictionary() || !dict.hasKey(k)) return std::nullopt;
    auto value = doc::resolve(doc, dict.getKey(k));
    if (!value || !value->isString()) return std::nullopt;
    std::string text = trim(doc::decode_text_string(value->getStringValue()));
    if (text.empty()) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Turns "D:20240315093000+01'00'" into "2024-03-15T09:30:00+01:00". Missing parts get their lowest
// value, so "D:2024" becomes "2024-01-01T00:00:00Z". Text that does not start with a four-digit
// year is returned as it came.
std::string pdf_date_to_iso(std::string_view text) {
  if (text.empty()) return {};
  const std::u32string all = utf8::decode(text);
  std::u32string_view s(all);
  if (s.size() >= 2 && s[0] == U'D' && s[1] == U':') s.remove_prefix(2);
  if (s.size() < 4 || !std::all_of(s.begin(), s.begin() + 4, is_digit)) return std::string(text);

  // Characters [at, at + 2) when both exist and are digits, else the default.
  auto pair = [&s](std::size_t at, std::string_view fallback) {
    // Each pair has a fixed position, so an unreadable one falls back to its default without
    // shifting those after it.
    if (at + 2 <= s.size() && is_digit(s[at]) && is_digit(s[at + 1])) {
      return utf8::encode(s.substr(at, 2));
    }
    return std::string(fallback);
  };
  std::string out = utf8::encode(s.substr(0, 4)) + "-" + pair(4, "01") + "-" + pair(6, "01") + "T" +
                    pair(8, "00") + ":" + pair(10, "00") + ":" + pair(12, "00");

  // Nothing follows the seconds: the time is written as UTC.
  if (s.size() <= 14) return out + "Z";
  const std::u32string_view zone = s.substr(14);
  if (zone[0] == U'Z') return out + "Z";
  if (zone[0] != U'+' && zone[0] != U'-') return out;
  std::string digits;
  // Picks out the digits and skips the apostrophes: "+05'30'" leaves 0530 and ends as "+05:30".
  for (char32_t c : zone.substr(1)) {
    if (is_digit(c)) digits += static_cast<char>(c);
  }
  const char sign = static_cast<char>(zone[0]);
  // An offset needs two hour digits: "+5" is dropped and the time goes out without a zone, while
  // "+05" becomes "+05:00".
  if (digits.size() < 2) return out;
  if (digits.size() < 4) return out + sign + digits.substr(0, 2) + ":00";
  return out + sign + digits.substr(0, 2) + ":" + digits.substr(2, 2);
}

std::uint32_t count_fields(PdfDocument& doc, QPDFObjectHandle node, std::uint32_t depth) {
  std::set<ObjectRef> visited;
  return count_fields(doc, node, depth, visited);
}

// Counts the fields at the ends of the tree, not the groups above them. A group holding a field
// with three named kids and another with only widgets gives 3 + 1 = 4. A node already in visited
// adds 0.
std::uint32_t count_fields(PdfDocument& doc, QPDFObjectHandle node, std::uint32_t depth,
                           std::set<ObjectRef>& visited) {
  // Entries of /Fields start at depth 0, so depth 32 is still counted. This also ends chains of
  // direct objects, which have no identity to record in visited.
  if (depth > kMaxFieldDepth) return 0;
  try {
    // Recorded before descending, so a kid that points back to an ancestor ends here instead of
    // recursing.
    if (node.isIndirect() && !visited.insert(ObjectRef::of(node)).second) return 0;
    auto dict = doc::resolve(doc, node);
    if (!dict || !dict->isDictionary()) return 0;
    if (!dict->hasKey("/Kids")) return 1;
    QPDFObjectHandle kids_entry = dict->getKey("/Kids");
    auto kids = doc::resolve(doc, kids_entry);
    if (!kids || !kids->isArray() || kids->getArrayNItems() == 0) return 1;
    const auto items = kids->getArrayAsVector();
    // One kid with a /T is enough to treat the node as a group.
    const bool has_child_fields = std::any_of(items.begin(), items.end(), [&](const auto& kid) {
      auto k = doc::resolve(doc, kid);
      return k && k->isDictionary() && k->hasKey("/T");
    });
    if (!has_child_fields) return 1;  // the kids are only its widgets
    // A /Kids array shared with a node counted before holds nothing new.
    if (kids_entry.isIndirect() && !visited.insert(ObjectRef::of(kids_entry)).second) return 0;
    std::uint32_t sum = 0;
    for (const auto& kid : items) sum += count_fields(doc, kid, depth + 1, visited);
    return sum;
  } catch (const std::exception&) {
    // Each level catches its own damage, so a broken kid adds 0 and its siblings still count.
    return 0;
  }
}

Result<PdfInfoReport> pdf_info(std::span<const std::uint8_t> pdf) {
  auto loaded = doc::load_document(pdf);
  // Strings and streams of a file opened without its password are still
  // encrypted: nothing is read from them.
  bool clear_text = true;
  // Only encryption earns a second attempt; other load errors, and a failure of this one, are
  // returned below.
  if (!loaded && loaded.error().kind == CoreErrorKind::Encrypted) {
    loaded = doc::load_without_password(pdf);
    clear_text = false;
  }
  if (!loaded) return fail(loaded.error());
  PdfDocument& doc = *loaded;

  PdfInfoReport report;
  std::optional<QPDFObjectHandle> catalog;
  tolerant([&] {
    auto root = doc::resolve(doc, doc.trailer().getKey("/Root"));
    if (root && root->isDictionary()) catalog = *root;
  });

  // A page tree that cannot be walked reports no pages.
  const auto pages = doc::page_map(doc);
  report.pages.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    report.pages.push_back(page_entry(doc, static_cast<std::uint32_t>(i + 1), pages[i]));
  }
  report.annotations = annotation_count(doc, pages);

  std::optional<QPDFObjectHandle> names;
  if (catalog) tolerant([&] { names = doc::get_dict(doc, *catalog, "Names"); });
  if (names && clear_text) tolerant([&] { report.attachments = attachment_names(doc, *names); });

  // Read from the raw bytes, so a /Version entry in the catalog does not change it.
  report.version = header_version(pdf);
  report.encrypted = doc::is_protected(doc);
  if (clear_text) tolerant([&] { read_info(doc, report); });
  if (catalog) {
    // These tests look at keys and structure, not at strings, so they also run for a file opened
    // without its password. Each has its own call so that one failing does not skip the next.
    tolerant([&] { report.has_xmp = catalog->hasKey("/Metadata"); });
    tolerant([&] { report.form_fields = field_count(doc, *catalog); });
    tolerant([&] { report.has_open_action = catalog->hasKey("/OpenAction"); });
  }
  if (names) tolerant([&] { report.has_javascript = names->hasKey("/JavaScript"); });
  report.file_size = pdf.size();
  report.page_count = static_cast<std::uint32_t>(pages.size());
  return report;
}

}  // namespace zv::pdf_info

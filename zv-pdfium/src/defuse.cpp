// What poppler cannot be trusted with, found with the object model before
// poppler sees a document or draws a page:
// - a field tree deeper than the program's own form walks go: poppler takes
//   time that grows about as the square of the depth, so the document goes
//   to poppler without its interactive form (widgets keep their appearances);
// - drawn streams (page contents, forms, tiling patterns, Type 3 glyphs,
//   annotation appearances) that decode past the program's decode cap are
//   drawn as empty;
// - graphics-state saves nested past zv::content::kMaxSaveNesting: poppler
//   copies the whole state at every save and keeps them all, so the saves
//   past the bound (and the restores that match them) are left out;
// - a Type 3 glyph, form or pattern that draws itself, directly or through
//   others: cairo draws Type 3 glyphs by recursion and overflows the stack,
//   so the resource entry that closes the loop is taken out;
// - more annotations on a page than poppler loads (it then refuses the whole
//   page): the page is drawn with the first kMaxPageAnnotations of them;
// - a page object or annotation list stored larger than the object model
//   parses (the page-tree walk reads it as text) is drawn with the first
//   kMaxLargePageAnnotations;
// - a loop in the page tree: the node met again is taken out of it, and the
//   page count is that of the pages the tree holds.
// A page with any of these is handed to poppler as a document of that one
// page, written from the object model with the changes made.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "facts.h"
#include "zvcore/content_saves.h"
#include "zvcore/forms.h"
#include "zvcore/types.h"

namespace zvp {
namespace {

using zv::content::ContentScan;
using zv::content::is_delimiter;
using zv::content::is_space;

// Objects stored larger than this are not parsed whole: qpdf takes hundreds
// of bytes of memory for every number or name of an object it parses. A page
// object or an annotation list this large is read as text instead, for the
// few entries a drawing needs (see page_as_text).
constexpr qpdf_offset_t kMaxReadObjectBytes = qpdf_offset_t{4} << 20;

// Where an indirect object stored in the file body starts and ends (the next
// object's start, or the end of the file); none for objects inside object
// streams and for direct ones.
void read_offsets(Facts& facts) {
  if (facts.offsets_read) return;
  facts.offsets_read = true;
  for (const auto& [og, entry] : facts.pdf.getXRefTable()) {
    if (entry.getType() != 1) continue;
    facts.offsets.push_back(entry.getOffset());
    facts.offset_of.emplace(og, entry.getOffset());
  }
  std::sort(facts.offsets.begin(), facts.offsets.end());
  for (std::size_t i = 0; i < facts.offsets.size(); ++i) {
    const qpdf_offset_t end = i + 1 < facts.offsets.size()
                                  ? facts.offsets[i + 1]
                                  : static_cast<qpdf_offset_t>(facts.file_size);
    if (end - facts.offsets[i] > kMaxReadObjectBytes) facts.any_large = true;
  }
}

std::optional<std::pair<qpdf_offset_t, qpdf_offset_t>> stored_extent(Facts& facts,
                                                                     QPDFObjectHandle obj) {
  if (!obj.isIndirect()) return std::nullopt;
  read_offsets(facts);
  auto found = facts.offset_of.find(obj.getObjGen());
  if (found == facts.offset_of.end()) return std::nullopt;
  auto next = std::upper_bound(facts.offsets.begin(), facts.offsets.end(), found->second);
  const auto end =
      next == facts.offsets.end() ? static_cast<qpdf_offset_t>(facts.file_size) : *next;
  return std::pair{found->second, std::max(found->second, end)};
}

// Whether an indirect object's stored bytes are more than kMaxReadObjectBytes;
// objects inside object streams count as small (their stream is).
bool stored_large(Facts& facts, QPDFObjectHandle obj) {
  auto extent = stored_extent(facts, obj);
  return extent && extent->second - extent->first > kMaxReadObjectBytes;
}

// ---- objects read as text ------------------------------------------------
// Just enough of the file syntax to find where each object of a dictionary
// or array begins and ends; the pieces kept are parsed by qpdf.

bool is_regular(unsigned char c) {
  return !is_space(c) && !is_delimiter(c);
}

std::size_t skip_blank(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    if (is_space(static_cast<unsigned char>(s[i]))) {
      ++i;
    } else if (s[i] == '%') {
      while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
    } else {
      break;
    }
  }
  return i;
}

std::size_t token_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_regular(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

bool all_digits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::size_t kNoEnd = std::string_view::npos;

// The end of a string, hex string or name at i, or of a number, keyword or
// reference ("12 0 R"); kNoEnd when the text stops inside it.
std::size_t simple_end(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (c == '(') {
    int depth = 0;
    for (; i < s.size(); ++i) {
      if (s[i] == '\\') {
        ++i;
      } else if (s[i] == '(') {
        ++depth;
      } else if (s[i] == ')' && --depth == 0) {
        return i + 1;
      }
    }
    return kNoEnd;
  }
  if (c == '<') {
    const std::size_t close = s.find('>', i);
    return close == kNoEnd ? kNoEnd : close + 1;
  }
  if (c == '/') return token_end(s, i + 1);
  if (!is_regular(static_cast<unsigned char>(c))) return i + 1;  // a stray delimiter
  const std::size_t end = token_end(s, i);
  if (!all_digits(s.substr(i, end - i))) return end;
  // An object number may be followed by a generation and R.
  const std::size_t gen = skip_blank(s, end);
  const std::size_t gen_end = token_end(s, gen);
  if (gen == gen_end || !all_digits(s.substr(gen, gen_end - gen))) return end;
  const std::size_t r = skip_blank(s, gen_end);
  if (r < s.size() && s[r] == 'R' && (r + 1 == s.size() || !is_regular(s[r + 1]))) return r + 1;
  return end;
}

// The end of the object that starts at i; arrays and dictionaries are
// followed by counting their brackets, however deep they nest.
std::size_t object_end(std::string_view s, std::size_t i) {
  if (i >= s.size()) return kNoEnd;
  const bool dict_open = s.compare(i, 2, "<<") == 0;
  if (s[i] != '[' && !dict_open) return simple_end(s, i);
  long depth = 0;
  while (i < s.size()) {
    if (s[i] == '[') {
      ++depth, ++i;
    } else if (s.compare(i, 2, "<<") == 0) {
      ++depth, i += 2;
    } else if (s[i] == ']') {
      --depth, ++i;
    } else if (s.compare(i, 2, ">>") == 0) {
      --depth, i += 2;
    } else {
      i = simple_end(s, i);
      if (i == kNoEnd) return kNoEnd;
    }
    if (depth == 0) return i;
    i = skip_blank(s, i);
  }
  return kNoEnd;
}

// The array at the start of s cut to its first `max` items, as text; none
// when s holds no whole array of at least that many.
std::optional<std::string> first_items(std::string_view s, std::size_t max) {
  std::size_t i = skip_blank(s, 0);
  if (i >= s.size() || s[i] != '[') return std::nullopt;
  std::string out = "[";
  for (std::size_t n = 0;; ++n) {
    i = skip_blank(s, i + (n == 0 ? 1 : 0));
    if (i >= s.size()) return std::nullopt;
    if (s[i] == ']' || n == max) break;
    const std::size_t end = object_end(s, i);
    if (end == kNoEnd) return std::nullopt;
    out.append(s.substr(i, end - i));
    out.push_back(' ');
    i = end;
  }
  out.push_back(']');
  return out;
}

// The bytes of an indirect object in the file body after its "N G obj".
std::optional<std::string_view> stored_text(Facts& facts, QPDFObjectHandle obj) {
  auto extent = stored_extent(facts, obj);
  if (!extent || !facts.data) return std::nullopt;
  // A damaged table may name offsets outside the file.
  const auto size = static_cast<qpdf_offset_t>(facts.file_size);
  if (extent->first < 0 || extent->first >= size) return std::nullopt;
  const qpdf_offset_t end = std::min(extent->second, size);
  std::string_view s(facts.data + extent->first, static_cast<std::size_t>(end - extent->first));
  std::size_t i = 0;
  for (const char* word : {"", "", "obj"}) {
    i = skip_blank(s, i);
    const std::size_t end = token_end(s, i);
    if (end == i || (*word && s.substr(i, end - i) != word)) return std::nullopt;
    i = end;
  }
  return s.substr(i);
}

// An annotation list stored too large to parse, as the array of its first
// kMaxLargePageAnnotations entries; none when it cannot be read so.
std::optional<QPDFObjectHandle> first_annotations(Facts& facts, QPDFObjectHandle annots) {
  auto text = stored_text(facts, annots);
  if (!text) return std::nullopt;
  auto kept = first_items(*text, kMaxLargePageAnnotations);
  if (!kept) return std::nullopt;
  try {
    return QPDFObjectHandle::parse(&facts.pdf, *kept, "annotations");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A page object stored too large to parse (its annotations, as a rule),
// parsed with its /Annots cut to the first kMaxLargePageAnnotations; none
// when it is no dictionary or is still too large without them. Strings of
// an encrypted file read this way stay encrypted: the entries a drawing
// needs are names, numbers and references.
std::optional<QPDFObjectHandle> page_as_text(Facts& facts, QPDFObjectHandle page) {
  auto text = stored_text(facts, page);
  if (!text) return std::nullopt;
  const std::string_view s = *text;
  std::size_t i = skip_blank(s, 0);
  if (s.compare(i, 2, "<<") != 0) return std::nullopt;
  std::string out = "<<";
  for (i += 2;;) {
    i = skip_blank(s, i);
    if (i >= s.size()) return std::nullopt;
    if (s.compare(i, 2, ">>") == 0) break;
    if (s[i] != '/') return std::nullopt;
    const std::size_t key_end = token_end(s, i + 1);
    const std::string_view key = s.substr(i, key_end - i);
    const std::size_t value = skip_blank(s, key_end);
    const std::size_t value_end = object_end(s, value);
    if (value_end == kNoEnd) return std::nullopt;
    std::string_view v = s.substr(value, value_end - value);
    std::optional<std::string> cut;
    if (key == "/Annots" && !v.empty() && v[0] == '[') {
      cut = first_items(v, kMaxLargePageAnnotations);
      if (!cut) return std::nullopt;
      v = *cut;
    }
    out.append(key).append(" ").append(v).append(" ");
    if (static_cast<qpdf_offset_t>(out.size()) > kMaxReadObjectBytes) return std::nullopt;
    i = value_end;
  }
  out.append(">>");
  try {
    QPDFObjectHandle dict = QPDFObjectHandle::parse(&facts.pdf, out, "page");
    if (dict.isDictionary()) return dict;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Readies a page the walk just met for copying: a page object too large to
// parse is replaced in the object model by its text reading, annotations cut
// (or marked unreadable), and a large annotation list by its first entries:
// making an object in the model (as copying does) first parses every object
// of the file.
void ready_page(Facts& facts, QPDFObjectHandle page) {
  if (stored_large(facts, page) && !facts.replaced.contains(page.getObjGen())) {
    auto dict = page_as_text(facts, page);
    if (!dict) {
      facts.unreadable.insert(page.getObjGen());
      return;
    }
    facts.pdf.replaceObject(page.getObjGen(), *dict);
    facts.replaced.insert(page.getObjGen());
  }
  if (page.isIndirect() && facts.unreadable.contains(page.getObjGen())) return;
  if (!page.isDictionary()) return;
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!stored_large(facts, annots) || !facts.cut_annotations.insert(annots.getObjGen()).second) {
    return;
  }
  auto first = first_annotations(facts, annots);
  facts.pdf.replaceObject(annots.getObjGen(), first ? *first : QPDFObjectHandle::newArray());
}

// Walks the page tree in order, as poppler walks it, until `count` pages are
// known or the tree ends: qpdf walks the whole tree before any copy, parsing
// every page object and refusing a loop. So a node of pages met again below
// itself is taken out of its parent's /Kids once the walk is over (a page
// listed twice stays twice), and each page is readied as it is met. A large
// node counts as a page. Throws what the object model throws.
void walk_pages(Facts& facts, std::size_t count) {
  if (!facts.walk_started) {
    facts.walk_started = true;
    facts.todo.push_back({facts.pdf.getRoot().getKey("/Pages"), QPDFObjectHandle::newNull(), 0});
  }
  while (!facts.todo.empty() && facts.pages.size() < count) {
    Facts::WalkItem item = facts.todo.back();
    facts.todo.pop_back();
    QPDFObjectHandle node = item.node;
    if (stored_large(facts, node) || !node.isDictionary() || !node.getKey("/Kids").isArray()) {
      facts.pages.push_back(node);
      facts.rotations.push_back(-1);
      ready_page(facts, node);
      continue;
    }
    if (node.isIndirect() && !facts.seen.insert(node.getObjGen()).second) {
      if (item.parent.isDictionary()) facts.loops.emplace_back(item.parent, item.index);
      continue;
    }
    auto kids = node.getKey("/Kids").getArrayAsVector();
    for (int k = static_cast<int>(kids.size()) - 1; k >= 0; --k) {
      facts.todo.push_back({kids[static_cast<std::size_t>(k)], node, k});
    }
  }
  if (!facts.todo.empty()) return;
  // A parent's loops were met in increasing order: taken out from the last.
  for (auto it = facts.loops.rbegin(); it != facts.loops.rend(); ++it) {
    it->first.getKey("/Kids").eraseItem(it->second);
  }
  facts.loops.clear();
  facts.pages_read = true;
  facts.pages_ok = true;
}

// The pages of the walk up to `count` of them (all by default); none when the
// tree cannot be walked.
const std::vector<QPDFObjectHandle>* pages_of(Facts& facts, std::size_t count = SIZE_MAX) {
  if (!facts.pages_read && facts.pages.size() < count) {
    try {
      walk_pages(facts, count);
    } catch (const std::exception&) {
      facts.pages.clear();
      facts.rotations.clear();
      facts.todo.clear();
      facts.pages_read = true;
      facts.pages_ok = false;
    }
  }
  if (facts.pages_read && !facts.pages_ok) return nullptr;
  return &facts.pages;
}

// The page object at an index of the walk.
std::optional<QPDFObjectHandle> page_at(Facts& facts, int index) {
  const auto* pages = index < 0 ? nullptr : pages_of(facts, static_cast<std::size_t>(index) + 1);
  if (!pages || index < 0 || static_cast<std::size_t>(index) >= pages->size()) return std::nullopt;
  return (*pages)[static_cast<std::size_t>(index)];
}

// Only an integer counts, reduced into [0, 360); anything that is not a
// quarter turn displays upright, as poppler draws it.
int rotation_of(Facts& facts, QPDFObjectHandle node) {
  if (node.isIndirect() && facts.unreadable.contains(node.getObjGen())) return 0;
  if (!node.isDictionary()) return 0;
  auto r = QPDFPageObjectHelper(node).getAttribute("/Rotate", false);
  long long v = r.isInteger() ? r.getIntValue() % 360 : 0;
  if (v < 0) v += 360;
  return v % 90 == 0 ? static_cast<int>(v) : 0;
}

// Decodes a stream through the scan; false when it cannot be decoded (poppler
// then meets the same damage and draws what it can).
bool scan_stream(QPDFObjectHandle stream, ContentScan& scan) {
  try {
    stream.pipeStreamData(&scan, 0, qpdf_dl_specialized, true, false);
  } catch (const std::exception&) {
    if (!scan.over_cap()) return false;
  }
  return true;
}

// Bytes of a stream as poppler would draw them: the decoded data with the
// saves past the bound blanked.
std::string rewritten(QPDFObjectHandle stream) {
  std::string out;
  ContentScan scan(&out);
  scan_stream(stream, scan);
  scan.end();
  return out;
}

// The walk of one page: what it draws, each form, pattern and Type 3 font
// once per document; changes are made in the object model itself, so that
// every later page that draws the same objects gets them.
class PageWalk {
 public:
  explicit PageWalk(Facts& facts) : facts_(facts) {}

  std::size_t changes() const { return changes_; }

  // A stream drawn with its own content; emptied when it decodes past the
  // cap, rewritten when its saves nest too deep.
  void drawn_stream(QPDFObjectHandle stream) {
    ContentScan scan;
    if (!scan_stream(stream, scan)) return;
    scan.end();
    if (scan.over_cap()) {
      stream.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      ++changes_;
    } else if (scan.too_deep()) {
      stream.replaceStreamData(rewritten(stream), QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull());
      ++changes_;
    }
  }

  void resources(QPDFObjectHandle res) {
    if (!res.isDictionary()) return;
    for (const char* kind : {"/XObject", "/Pattern", "/Font"}) {
      QPDFObjectHandle entries = res.getKey(kind);
      if (!entries.isDictionary()) continue;
      for (const std::string& name : entries.getKeys()) {
        entry(entries, name, entries.getKey(name), std::string_view(kind) == "/Font");
      }
    }
  }

  // An appearance stream or a dictionary of them by state.
  void appearance(QPDFObjectHandle ap) {
    if (ap.isStream()) {
      node(ap, [&] { form(ap); });
    } else if (ap.isDictionary()) {
      for (const std::string& state : ap.getKeys()) {
        QPDFObjectHandle s = ap.getKey(state);
        if (s.isStream()) node(s, [&] { form(s); });
      }
    }
  }

 private:
  void entry(QPDFObjectHandle entries, const std::string& name, QPDFObjectHandle value, bool font) {
    if (font) {
      if (!value.isDictionary() || !value.getKey("/Subtype").isNameAndEquals("/Type3")) return;
    } else if (!value.isStream()) {
      return;
    }
    if (value.isIndirect() && open_.contains(value.getObjGen())) {
      // It is being drawn: drawing it again from inside itself never ends.
      entries.removeKey(name);
      ++changes_;
      return;
    }
    node(value, [&] { font ? type3(value) : form(value); });
  }

  template <class Walk>
  void node(QPDFObjectHandle obj, Walk walk) {
    if (!obj.isIndirect()) {
      walk();
      return;
    }
    const QPDFObjGen og = obj.getObjGen();
    if (!facts_.walked.insert(og).second) {
      if (facts_.changed.contains(og)) ++changes_;
      return;
    }
    const std::size_t before = changes_;
    open_.insert(og);
    walk();
    open_.erase(og);
    if (changes_ != before) facts_.changed.insert(og);
  }

  // A form or a tiling pattern (images and shadings draw no content).
  void form(QPDFObjectHandle stream) {
    QPDFObjectHandle dict = stream.getDict();
    const bool is_form = dict.getKey("/Subtype").isNameAndEquals("/Form");
    const bool is_tiling =
        dict.getKey("/PatternType").isInteger() && dict.getKey("/PatternType").getIntValue() == 1;
    if (!is_form && !is_tiling) return;
    drawn_stream(stream);
    resources(dict.getKey("/Resources"));
  }

  void type3(QPDFObjectHandle font) {
    resources(font.getKey("/Resources"));
    QPDFObjectHandle procs = font.getKey("/CharProcs");
    if (!procs.isDictionary()) return;
    for (const std::string& glyph : procs.getKeys()) {
      QPDFObjectHandle proc = procs.getKey(glyph);
      if (!proc.isStream()) continue;
      if (proc.isIndirect()) {
        if (facts_.walked.insert(proc.getObjGen()).second) {
          const std::size_t before = changes_;
          drawn_stream(proc);
          if (changes_ != before) facts_.changed.insert(proc.getObjGen());
        } else if (facts_.changed.contains(proc.getObjGen())) {
          ++changes_;
        }
      } else {
        drawn_stream(proc);
      }
    }
  }

  Facts& facts_;
  std::set<QPDFObjGen> open_;
  std::size_t changes_ = 0;
};

// The page's content streams read as one; none when they need no change.
std::optional<std::string> page_content(QPDFObjectHandle contents) {
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (auto item : contents.getArrayAsVector()) {
      if (item.isStream()) streams.push_back(item);
    }
  }
  ContentScan scan;
  for (auto s : streams) {
    scan_stream(s, scan);
    if (scan.over_cap()) return std::string();
    scan.separate();
  }
  scan.end();
  if (!scan.too_deep()) return std::nullopt;
  std::string out;
  ContentScan copy(&out);
  for (auto s : streams) {
    scan_stream(s, copy);
    copy.separate();
  }
  copy.end();
  return out;
}

// An annotation as the copy draws it: without the entries that lead to other
// pages or other objects a drawing never needs.
QPDFObjectHandle drawn_annotation(QPDFObjectHandle annot) {
  QPDFObjectHandle copy = annot.shallowCopy();
  for (const char* key : {"/P", "/Parent", "/Popup", "/IRT", "/Dest", "/A", "/AA", "/Kids"}) {
    copy.removeKey(key);
  }
  return copy;
}

std::string written(QPDF& pdf) {
  QPDFWriter w(pdf);
  w.setOutputMemory();
  w.setPreserveEncryption(false);
  w.setStreamDataMode(qpdf_s_preserve);
  w.setDecodeLevel(qpdf_dl_none);
  w.setCompressStreams(false);
  w.setLinearization(false);
  w.write();
  auto buffer = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Whether the field tree below /AcroForm /Fields goes deeper than the
// program's own walks of it.
bool form_too_deep(QPDF& pdf) {
  QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
  if (!form.isDictionary()) return false;
  QPDFObjectHandle fields = form.getKey("/Fields");
  if (!fields.isArray()) return false;
  std::vector<std::pair<QPDFObjectHandle, std::uint32_t>> todo;
  for (auto f : fields.getArrayAsVector()) todo.emplace_back(f, 0);
  std::set<QPDFObjGen> seen;
  while (!todo.empty()) {
    auto [field, depth] = todo.back();
    todo.pop_back();
    if (depth > zv::forms::kMaxFieldDepth) return true;
    if (field.isIndirect() && !seen.insert(field.getObjGen()).second) continue;
    if (seen.size() > zv::forms::kMaxCollectedFields) return false;
    if (!field.isDictionary()) continue;
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (!kids.isArray()) continue;
    for (auto k : kids.getArrayAsVector()) todo.emplace_back(k, depth + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string> without_deep_form(Facts* facts) {
  if (!facts) return std::nullopt;
  try {
    if (!form_too_deep(facts->pdf)) return std::nullopt;
    facts->pdf.getRoot().removeKey("/AcroForm");
    return written(facts->pdf);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool facts_any_large(Facts* facts) {
  if (!facts) return false;
  try {
    read_offsets(*facts);
    return facts->any_large;
  } catch (const std::exception&) {
    return true;
  }
}

std::optional<int> facts_page_count(Facts* facts) {
  if (!facts) return std::nullopt;
  const auto* pages = pages_of(*facts);
  if (!pages) return std::nullopt;
  return static_cast<int>(std::min<std::size_t>(pages->size(), INT_MAX));
}

std::optional<int> facts_rotation(Facts* facts, int page_index) {
  if (!facts) return std::nullopt;
  try {
    auto page = page_at(*facts, page_index);
    if (!page) return std::nullopt;
    int& known = facts->rotations[static_cast<std::size_t>(page_index)];
    if (known < 0) known = rotation_of(*facts, *page);
    return known;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool facts_page_large(Facts* facts, int page_index) {
  if (!facts) return false;
  try {
    // No object of the file is that large: nothing to walk for.
    read_offsets(*facts);
    if (!facts->any_large) return false;
    auto page = page_at(*facts, page_index);
    if (!page) return false;
    // One that could not be read as text is left to poppler as it is.
    if (stored_large(*facts, *page)) return !facts->unreadable.contains(page->getObjGen());
    return page->isDictionary() && stored_large(*facts, page->getKey("/Annots"));
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> defused_page(Facts* facts, int page_index, bool force) {
  if (!facts || page_index < 0) return std::nullopt;
  try {
    std::optional<QPDFObjectHandle> found = page_at(*facts, page_index);
    if (!found) return std::nullopt;
    // A large page object was read as text, its annotations cut.
    bool cut = stored_large(*facts, *found);
    if (cut && facts->unreadable.contains(found->getObjGen())) return std::nullopt;
    if (!found->isDictionary()) return std::nullopt;
    QPDFObjectHandle dict = *found;
    QPDFObjectHandle annots = dict.getKey("/Annots");
    // A large list was cut when the pages were read.
    if (stored_large(*facts, annots)) cut = true;
    QPDFPageObjectHelper page(dict);

    PageWalk walk(*facts);
    const std::optional<std::string> content = page_content(dict.getKey("/Contents"));
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    walk.resources(resources);
    std::vector<QPDFObjectHandle> drawn;
    if (annots.isArray()) {
      const int n = annots.getArrayNItems();
      cut = cut || n > static_cast<int>(kMaxPageAnnotations);
      for (int i = 0; i < n && drawn.size() < kMaxPageAnnotations; ++i) {
        QPDFObjectHandle a = annots.getArrayItem(i);
        if (!a.isDictionary()) continue;
        walk.appearance(a.getKey("/AP").getKey("/N"));
        drawn.push_back(a);
      }
    }
    if (!content && !cut && walk.changes() == 0 && !force) return std::nullopt;
    // The copy below needs the whole tree walked, its loops taken out.
    if (!pages_of(*facts)) return std::nullopt;

    // The page alone, its inherited attributes on itself.
    QPDFObjectHandle copy = dict.shallowCopy();
    copy.removeKey("/Parent");
    copy.removeKey("/B");
    copy.removeKey("/StructParents");
    for (const char* key : {"/MediaBox", "/CropBox", "/Rotate", "/Resources"}) {
      QPDFObjectHandle v = page.getAttribute(key, false);
      if (!v.isNull()) copy.replaceKey(key, v);
    }
    if (content) {
      copy.replaceKey("/Contents", facts->pdf.newStream(*content));
    }
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    for (auto& a : drawn) kept.appendItem(facts->pdf.makeIndirectObject(drawn_annotation(a)));
    if (annots.isArray()) copy.replaceKey("/Annots", kept);
    QPDFObjectHandle alone = facts->pdf.makeIndirectObject(copy);

    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper(out).addPage(QPDFPageObjectHelper(alone), false);
    return written(out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zvp

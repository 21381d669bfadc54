#include "zvcore/tools/extract_text.h"
#include "zvcore/content_saves.h"
#include "zvcore/doc.h"
#include "zvcore/forms.h"
#include "zvcore/internal/extract_text.h"
#include "zvcore/module.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace zv::extract_text {
namespace {

// The reader: linked in, or else from its module beside the program, which
// a command-line run opens only when it extracts text.
Result<Reader> reader() {
  if (&zv_text_reader != nullptr) return zv_text_reader();
  static const Result<Reader> loaded = []() -> Result<Reader> {
    auto found = module::entry(kReaderModule, "zv_text_reader");
    if (!found) return fail(extraction_error(found.error()));
    return reinterpret_cast<decltype(&zv_text_reader)>(*found)();
  }();
  return loaded;
}

Result<std::string> run_extractor(std::span<const std::uint8_t> pdf, const PageSelection& order,
                                  std::optional<std::size_t> expected_pages, bool& disagreed) {
  auto read = reader();
  if (!read) return fail(read.error());
  return (*read)(pdf, order, expected_pages, disagreed);
}

// The device space of the same number of components that stands in for an
// ICC-based colour space ([/ICCBased profile] with /N 1, 3 or 4); none for
// anything else.
std::optional<const char*> device_space(QPDFObjectHandle space) {
  if (!space.isArray() || space.getArrayNItems() != 2) return std::nullopt;
  if (!space.getArrayItem(0).isNameAndEquals("/ICCBased")) return std::nullopt;
  QPDFObjectHandle profile = space.getArrayItem(1);
  if (!profile.isStream()) return std::nullopt;
  QPDFObjectHandle n = profile.getDict().getKey("/N");
  if (!n.isInteger()) return std::nullopt;
  switch (n.getIntValue()) {
    case 1:
      return "/DeviceGray";
    case 3:
      return "/DeviceRGB";
    case 4:
      return "/DeviceCMYK";
    default:
      return std::nullopt;
  }
}

// Counts the bytes "q" of a stream as it decodes: a stream with no more of
// them than the bound cannot nest its saves past it.
class SaveCount : public Pipeline {
 public:
  SaveCount() : Pipeline("save count", nullptr) {}
  void write(unsigned char const* data, size_t len) override {
    count += static_cast<std::uint64_t>(std::count(data, data + len, 'q'));
  }
  void finish() override {}
  std::uint64_t count = 0;
};

// Decodes streams through a pipeline, one after another; false when one
// cannot be decoded (the extractor meets the same damage).
bool pipe_streams(const std::vector<QPDFObjectHandle>& streams, Pipeline& pipeline,
                  content::ContentScan* scan = nullptr) {
  try {
    for (auto stream : streams) {
      stream.pipeStreamData(&pipeline, 0, qpdf_dl_specialized, true, false);
      if (scan) scan->separate();
    }
  } catch (const std::exception&) {
    return false;
  }
  if (scan) scan->end();
  return true;
}

// The content of the streams read as one, with the saves nested past the
// bound left out; none when they nest no deeper than it.
std::optional<std::string> without_deep_saves(const std::vector<QPDFObjectHandle>& streams) {
  SaveCount count;
  if (!pipe_streams(streams, count) || count.count <= content::kMaxSaveNesting) return std::nullopt;
  content::ContentScan scan;
  if (!pipe_streams(streams, scan, &scan) || !scan.too_deep()) return std::nullopt;
  std::string out;
  content::ContentScan copy(&out);
  if (!pipe_streams(streams, copy, &copy)) return std::nullopt;
  return out;
}

// The extractor decodes streams without any size cap. Every stream it will
// read for the chosen pages (contents, resources with their fonts and forms,
// annotation appearances) is decoded here first through the library's capped
// decoder, so an oversized stream fails the call before the extractor sees it.
// Damage met on the way is left to the extractor, which reads the same objects.
// The extractor also keeps a copy of the graphics state for every save still
// open: content (of pages, forms, tiling patterns and Type 3 glyphs) whose
// saves nest past the bound is rewritten without the saves past it, as the
// renderer draws it.
class DecodeCapCheck {
 public:
  explicit DecodeCapCheck(PdfDocument& doc) : doc_(doc) {}

  // Whether what the pages draw uses an ICC-based colour space.
  bool met_icc_space() const { return icc_; }
  // Whether some content was rewritten.
  bool changed() const { return changed_; }

  Status page(ObjectRef ref) {
    auto page = doc::page_with_inherited(doc_, ref);
    if (!page) return {};
    contents(ref, page->getKey("/Contents"));
    std::vector<QPDFObjectHandle> todo{page->getKey("/Contents"), page->getKey("/Resources")};
    for (const auto& item : doc::page_annots(doc_, ref)) {
      auto annot = doc::resolve(doc_, item);
      if (annot && annot->isDictionary()) todo.push_back(annot->getKey("/AP"));
    }
    // An explicit stack: chains of forms can be far deeper than the call stack.
    while (!todo.empty()) {
      QPDFObjectHandle obj = todo.back();
      todo.pop_back();
      if (auto s = visit(obj, todo); !s) return s;
    }
    return {};
  }

 private:
  // The page's content streams, read as one; replaced by one stream when
  // their saves nest too deep.
  void contents(ObjectRef ref, QPDFObjectHandle value) {
    try {
      std::vector<QPDFObjectHandle> streams;
      auto resolved = doc::resolve(doc_, value);
      if (resolved && resolved->isStream()) {
        streams.push_back(*resolved);
      } else if (resolved && resolved->isArray()) {
        for (auto& item : resolved->getArrayAsVector()) {
          if (auto s = doc::resolve(doc_, item); s && s->isStream()) streams.push_back(*s);
        }
      }
      auto rewritten = without_deep_saves(streams);
      auto stored = doc::lookup(doc_, ref);
      if (!rewritten || !stored || !stored->isDictionary()) return;
      stored->replaceKey("/Contents", doc_.pdf().newStream(*rewritten));
      changed_ = true;
    } catch (const std::exception&) {
      // Left to the extractor, as other damage.
    }
  }

  Status visit(QPDFObjectHandle obj, std::vector<QPDFObjectHandle>& todo) {
    try {
      bool glyph = false;
      if (obj.isIndirect()) {
        glyph = glyphs_.contains(ObjectRef::of(obj));
        if (!visited_.insert(ObjectRef::of(obj)).second) return {};
        auto target = doc::resolve(doc_, obj);
        if (!target) return {};
        obj = *target;
      }
      if (obj.isArray() && device_space(obj)) icc_ = true;
      if (obj.isStream()) {
        auto dict = obj.getDict();
        // Image data is never decoded for text, but the extractor reads an
        // image's colour space.
        if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
          todo.push_back(dict.getKey("/ColorSpace"));
          return {};
        }
        if (!within_cap(obj)) {
          auto data = doc::decode_stream(obj, qpdf_dl_specialized);
          if (!data && data.error().kind == CoreErrorKind::LimitExceeded) return fail(data.error());
        }
        QPDFObjectHandle type = dict.getKey("/PatternType");
        if (glyph || dict.getKey("/Subtype").isNameAndEquals("/Form") ||
            (type.isInteger() && type.getIntValue() == 1)) {
          if (auto rewritten = without_deep_saves({obj})) {
            obj.replaceStreamData(*rewritten, QPDFObjectHandle::newNull(),
                                  QPDFObjectHandle::newNull());
            changed_ = true;
          }
        }
        push_entries(dict, todo);
      } else if (obj.isDictionary()) {
        push_entries(obj, todo);
      } else if (obj.isArray()) {
        for (const auto& item : obj.getArrayAsVector()) todo.push_back(item);
      }
    } catch (const std::exception&) {
      // Unreadable here; the extractor meets the same damage.
    }
    return {};
  }

  // True when the stream cannot pass the cap whatever its data: stored as
  // is, or deflated once (inflating gives at most about 1,032 bytes per
  // stored byte, and a predictor only removes bytes). Most content streams
  // are such, and need not be inflated just to be measured.
  static bool within_cap(QPDFObjectHandle stream) {
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    const std::uint64_t expansion = filter.isNull()                          ? 1
                                    : filter.isNameAndEquals("/FlateDecode") ? kMaxInflateRatio
                                                                             : 0;
    if (expansion == 0) return false;
    const std::uint64_t stored = stream.getRawStreamData()->getSize();
    return stored * expansion <= kMaxDecodedStreamBytes;
  }
  static constexpr std::uint64_t kMaxInflateRatio = 1100;

  void push_entries(QPDFObjectHandle dict, std::vector<QPDFObjectHandle>& todo) {
    for (const auto& [key, value] : dict.getDictAsMap()) {
      // Links back up the tree lead away from what the page draws.
      if (key == "/Parent" || key == "/P") continue;
      if (key == "/CharProcs") {
        // A Type 3 font's glyphs are content of their own.
        auto procs = doc::resolve(doc_, value);
        if (procs && procs->isDictionary()) {
          for (const auto& [name, proc] : procs->getDictAsMap()) {
            if (proc.isIndirect()) glyphs_.insert(ObjectRef::of(proc));
          }
        }
      }
      todo.push_back(value);
    }
  }

  PdfDocument& doc_;
  std::set<ObjectRef> visited_;
  std::set<ObjectRef> glyphs_;
  bool icc_ = false;
  bool changed_ = false;
};

// Colour never changes the text, but the extractor builds a colour transform
// for every ICC-based space each time a page uses it, which can take most of
// its time. In the extractor's private copy every such space (wherever it
// sits: resources, images, groups, the bases of indexed and separation
// spaces) becomes the device space of its component count.
void neutralise_icc_spaces(PdfDocument& doc) {
  std::vector<QPDFObjectHandle> todo;
  try {
    todo = doc.pdf().getAllObjects();
  } catch (const std::exception&) {
    return;
  }
  // Only direct values are pushed after the objects themselves, so each one
  // is met once; nesting is bounded by the parser.
  while (!todo.empty()) {
    QPDFObjectHandle obj = todo.back();
    todo.pop_back();
    try {
      if (obj.isStream()) obj = obj.getDict();
      if (obj.isDictionary()) {
        for (auto& [key, value] : obj.getDictAsMap()) {
          if (auto device = device_space(value)) {
            obj.replaceKey(key, QPDFObjectHandle::newName(*device));
          } else if (!value.isIndirect() && (value.isDictionary() || value.isArray())) {
            todo.push_back(value);
          }
        }
      } else if (obj.isArray()) {
        const int n = obj.getArrayNItems();
        for (int i = 0; i < n; ++i) {
          QPDFObjectHandle item = obj.getArrayItem(i);
          if (auto device = device_space(item)) {
            obj.setArrayItem(i, QPDFObjectHandle::newName(*device));
          } else if (!item.isIndirect() && (item.isDictionary() || item.isArray())) {
            todo.push_back(item);
          }
        }
      }
    } catch (const std::exception&) {
      // A damaged object stays as it is; the extractor meets it as before.
    }
  }
}

// Whether the field tree goes deeper than the program's own walks of it. The
// extractor builds the whole tree for a page with a widget, in time that
// grows about as the square of the depth; it then reads a copy without the
// form (the widgets keep their appearances).
bool form_too_deep(PdfDocument& doc) {
  try {
    QPDFObjectHandle form = doc.pdf().getRoot().getKey("/AcroForm");
    if (!form.isDictionary() || !form.getKey("/Fields").isArray()) return false;
    std::vector<std::pair<QPDFObjectHandle, std::uint32_t>> todo;
    for (auto& field : form.getKey("/Fields").getArrayAsVector()) todo.emplace_back(field, 0);
    std::set<ObjectRef> seen;
    while (!todo.empty()) {
      auto [field, depth] = todo.back();
      todo.pop_back();
      if (depth > forms::kMaxFieldDepth) return true;
      if (field.isIndirect() && !seen.insert(ObjectRef::of(field)).second) continue;
      if (seen.size() > forms::kMaxCollectedFields || !field.isDictionary()) continue;
      QPDFObjectHandle kids = field.getKey("/Kids");
      if (!kids.isArray()) continue;
      for (auto& kid : kids.getArrayAsVector()) todo.emplace_back(kid, depth + 1);
    }
  } catch (const std::exception&) {
  }
  return false;
}

struct Prepared {
  // The extractor reads the input itself when the object model found it
  // sound and nothing needs changing; otherwise a copy.
  bool read_input = false;
  std::size_t page_count = 0;
  Bytes copy;
  PageSelection order;
};

// Everything up to the extractor; the object model is released on return, so
// it is not held while the extractor reads.
Result<Prepared> prepare(std::span<const std::uint8_t> pdf,
                         const std::optional<PageSelection>& pages, bool copy_always) {
  // Validates the list; the extractor is handed page numbers, not objects.
  auto loaded = doc::load_selection(doc::Borrowed{pdf}, pages.value_or(PageSelection{}));
  if (!loaded) return fail(loaded.error());
  PdfDocument* doc = &loaded->doc;

  Prepared out;
  out.order.reserve(loaded->pages.size());
  for (const auto& [number, ref] : loaded->pages) out.order.push_back(number);
  out.page_count = loaded->map.size();

  DecodeCapCheck check(*doc);
  std::set<std::uint32_t> seen;
  for (const auto& [number, ref] : loaded->pages) {
    if (!seen.insert(number).second) continue;
    if (auto s = check.page(ref); !s) return fail(s.error());
  }

  // A file read without repair or decryption, whose pages use no ICC-based
  // colour, is read by the extractor as it is: no copy to write.
  bool sound = false;
  try {
    sound = !doc->pdf().anyWarnings() && !doc->pdf().isEncrypted();
  } catch (const std::exception&) {
  }
  const bool deep_form = form_too_deep(*doc);
  if (!copy_always && sound && !check.met_icc_space() && !deep_form && !check.changed()) {
    out.read_input = true;
    return out;
  }

  if (deep_form) doc->pdf().getRoot().removeKey("/AcroForm");
  neutralise_icc_spaces(*doc);
  // A plain copy as the object model reads it, so that both agree on the
  // page tree even where the input needed repair.
  auto copy = doc::plain_copy(*doc, false);
  if (!copy) return fail(extraction_error(copy.error().message));
  out.copy = std::move(*copy);
  return out;
}

// The input is released, when the caller gives it up, before the
// extractor reads a copy.
Result<std::string> extract(std::span<const std::uint8_t> pdf,
                            const std::optional<PageSelection>& pages, Bytes* given_up) {
  auto prepared = prepare(pdf, pages, false);
  if (!prepared) return fail(prepared.error());
  bool disagreed = false;
  if (prepared->read_input) {
    auto text = run_extractor(pdf, prepared->order, prepared->page_count, disagreed);
    if (!disagreed) return text;
    // The two readers see different page trees: the extractor reads the
    // object model's copy, as for a file that needed repair.
    prepared = prepare(pdf, pages, true);
    if (!prepared) return fail(prepared.error());
  }
  if (given_up != nullptr) Bytes().swap(*given_up);
  return run_extractor(prepared->copy, prepared->order, std::nullopt, disagreed);
}

}  // namespace

CoreError extraction_error(std::string_view what) {
  return CoreError::parse("no se pudo extraer texto: " + std::string(what));
}

Result<std::string> extract_text(std::span<const std::uint8_t> pdf,
                                 const std::optional<PageSelection>& pages) {
  return extract(pdf, pages, nullptr);
}

Result<std::string> extract_text(Bytes&& pdf, const std::optional<PageSelection>& pages) {
  Bytes input = std::move(pdf);
  return extract(input, pages, &input);
}

}  // namespace zv::extract_text

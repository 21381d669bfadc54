/*
 * Builds an empty PDF in memory and fills it with objects carried over from another loaded
 * document. A fresh document has its catalog as object 1 and its page root as object 2, and the
 * two accessors rely on those numbers. ObjectCopier works in two phases: copy translates a value
 * and hands out target objects for its references, and finish then copies the content behind them
 * until its worklist is empty. Both share one map from source to target objects.
 */
#include "zvcore/assembly/page_assembly.h"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>

namespace zv::page_assembly {
namespace {

// qpdf's parser refuses deeper nesting, so only values built in memory can
// exceed this; they are cut rather than recursed into without bound.
constexpr int kMaxDirectDepth = 600;

// The text goes into the header as it is, so only digits and dots may pass: "1.7" does, ".7" and
// "1.7a" do not.
bool plain_version(std::string_view v) {
  return !v.empty() && v.size() <= 8 && std::isdigit(static_cast<unsigned char>(v.front())) &&
         std::all_of(v.begin(), v.end(), [](char c) {
           return c == '.' || std::isdigit(static_cast<unsigned char>(c));
         });
}

}  // namespace

Result<PdfDocument> new_document(std::string_view version) {
  const std::string v = plain_version(version) ? std::string(version) : std::string("1.5");
  // A complete little file rather than QPDF::emptyPDF(), which fixes the
  // header at 1.3: the header version is what the save convention keeps.
  std::string text = "%PDF-" + v + "\n%\xE2\xE3\xCF\xD3\n";
  // Offsets are taken just before each part is appended, as the cross-reference table needs exact
  // byte positions. With version 1.5 the header takes 9 + 6 bytes, so the catalog is at 15, the
  // page root at 64 and the table at 116.
  const std::size_t catalog_at = text.size();
  text += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const std::size_t pages_at = text.size();
  text += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const std::size_t xref_at = text.size();
  char entry[24];
  text += "xref\n0 3\n0000000000 65535 f \n";
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", catalog_at);
  text += entry;
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pages_at);
  text += entry;
  text += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  auto bytes = std::make_shared<const Bytes>(text.begin(), text.end());
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  try {
    pdf->processMemoryFile("new document", reinterpret_cast<const char*>(bytes->data()),
                           bytes->size());
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
  // qpdf reads from this buffer without copying it, so the bytes are handed over together with the
  // parser.
  return PdfDocument(std::move(bytes), std::move(pdf));
}

QPDFObjectHandle catalog(PdfDocument& doc) {
  return doc.pdf().getObject(1, 0);
}
QPDFObjectHandle pages_root(PdfDocument& doc) {
  return doc.pdf().getObject(2, 0);
}

bool has_type(QPDFObjectHandle obj, std::initializer_list<std::string_view> types) {
  QPDFObjectHandle dict = obj.isStream() ? obj.getDict() : obj;
  if (!dict.isDictionary()) return false;
  QPDFObjectHandle type = dict.getKey("/Type");
  if (!type.isName()) return false;
  const std::string name = type.getName();
  return std::any_of(types.begin(), types.end(), [&](std::string_view t) {
    // qpdf names include the slash: "/Page" has five characters and matches "Page" with four.
    return name.size() == t.size() + 1 && std::string_view(name).substr(1) == t;
  });
}

QPDFObjectHandle flat_root(std::span<const QPDFObjectHandle> pages) {
  auto root = QPDFObjectHandle::newDictionary();
  root.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
  root.replaceKey("/Kids", QPDFObjectHandle::newArray(
                               std::vector<QPDFObjectHandle>(pages.begin(), pages.end())));
  return root;
}

void set_flat_tree(QPDF& pdf, QPDFObjectHandle root, std::span<const QPDFObjectHandle> pages) {
  for (auto page : pages) {
    if (page.isDictionary()) page.replaceKey("/Parent", root);
  }
  root.replaceKey("/Kids", QPDFObjectHandle::newArray(
                               std::vector<QPDFObjectHandle>(pages.begin(), pages.end())));
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
  // qpdf caches the page list, so the refresh has to follow the changes to /Kids and /Count.
  pdf.updateAllPagesCache();
}

ObjectCopier::ObjectCopier(QPDF& source, QPDF& target, SkipTest skip)
    : source_(source), target_(target), skip_(std::move(skip)) {}

void ObjectCopier::defer(DeferTest test, SiteSink sink) {
  defer_ = std::move(test);
  sink_ = std::move(sink);
}

// Overrides an earlier mapping, but references already handed out keep their former target.
void ObjectCopier::map(ObjectRef source, QPDFObjectHandle local) {
  map_.insert_or_assign(source.objgen(), local);
}

QPDFObjectHandle ObjectCopier::copy(QPDFObjectHandle value) {
  return translate(value, 0);
}

bool ObjectCopier::deferred(QPDFObjectHandle& item) const {
  return defer_ && item.isIndirect() && defer_(item.getObjGen());
}

// The target object enters the map before its content is copied, so a page whose /Parent leads
// back to it through /Kids finds the entry and the cycle ends. Null results are remembered too.
QPDFObjectHandle ObjectCopier::reference(QPDFObjectHandle ref) {
  const QPDFObjGen og = ref.getObjGen();
  if (auto it = map_.find(og); it != map_.end()) return it->second;
  QPDFObjectHandle object = source_.getObject(og);
  QPDFObjectHandle local;
  if (object.isNull() || object.isReserved() || (skip_ && skip_(object))) {
    local = QPDFObjectHandle::newNull();
  } else {
    // A placeholder fixes the object's identity now and finish supplies the content. A stream is
    // created as a real stream at once; its dictionary and data are replaced later.
    local = object.isStream() ? target_.newStream() : QPDFObjectHandle::newReserved(&target_);
    pending_.emplace_back(object, local);
  }
  map_.emplace(og, local);
  return local;
}

QPDFObjectHandle ObjectCopier::translate(QPDFObjectHandle value, int depth) {
  if (value.isIndirect()) {
    // Testing for deferral first gives it precedence over the map and the skip test. A deferred
    // reference passed directly to copy becomes null without a report, as it has no container.
    return deferred(value) ? QPDFObjectHandle::newNull() : reference(value);
  }
  return contents(value, depth);
}

QPDFObjectHandle ObjectCopier::contents(QPDFObjectHandle value, int depth,
                                        std::string_view skip_key) {
  if (depth > kMaxDirectDepth) return QPDFObjectHandle::newNull();
  if (value.isArray()) {
    std::vector<QPDFObjectHandle> items = value.getArrayAsVector();
    std::vector<std::pair<int, QPDFObjGen>> sites;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (deferred(items[i])) {
        sites.emplace_back(static_cast<int>(i), items[i].getObjGen());
        // Null holds the slot so that later indices stay right: deferring the second of three
        // items reports index 1 and leaves the third at 2.
        items[i] = QPDFObjectHandle::newNull();
      } else {
        items[i] = translate(items[i], depth + 1);
      }
    }
    auto out = QPDFObjectHandle::newArray(items);
    for (const auto& [index, og] : sites) sink_(Site{out, {}, index, og});
    return out;
  }
  if (value.isDictionary()) {
    std::map<std::string, QPDFObjectHandle> items = value.getDictAsMap();
    std::vector<std::pair<std::string, QPDFObjGen>> sites;
    for (auto it = items.begin(); it != items.end();) {
      // Applies to this dictionary alone: translate does not pass the key on, so nested
      // dictionaries keep theirs.
      if (it->first == skip_key) {
        it = items.erase(it);
      } else if (deferred(it->second)) {
        sites.emplace_back(it->first, it->second.getObjGen());
        it = items.erase(it);
      } else {
        it->second = translate(it->second, depth + 1);
        // A null value and an absent key mean the same; qpdf keeps neither.
        it = it->second.isNull() ? items.erase(it) : std::next(it);
      }
    }
    auto out = QPDFObjectHandle::newDictionary(items);
    for (auto& [key, og] : sites) sink_(Site{out, std::move(key), 0, og});
    return out;
  }
  // A stream is only ever met through its reference.
  if (value.isStream()) return QPDFObjectHandle::newNull();
  return value.shallowCopy();
}

namespace {
// What a small object takes in a saved file, about.
constexpr std::uint64_t kObjectBytes = 40;
}  // namespace

void ObjectCopier::finish() {
  while (!pending_.empty()) {
    // Taken by value before the pop, as contents may append to the worklist and move its elements.
    auto [source, local] = pending_.back();
    pending_.pop_back();
    copied_bytes_ += kObjectBytes;
    if (!source.isStream()) {
      // Calls contents, not translate, which would see an indirect source and only return this
      // same placeholder.
      target_.replaceReserved(local, contents(source, 0));
      continue;
    }
    // The writer computes /Length itself; /Filter and /DecodeParms stay
    // with the raw data they describe.
    if (QPDFObjectHandle length = source.getDict().getKey("/Length"); length.isInteger()) {
      // A stream of /Length 1000 counts 1040 with the fixed share; a negative length counts as 0
      // instead of wrapping to a huge unsigned number.
      copied_bytes_ += static_cast<std::uint64_t>(std::max<long long>(0, length.getIntValue()));
    }
    local.replaceDict(contents(source.getDict(), 1, "/Length"));
    if (!local.getDict().hasKey("/Filter")) {
      // Unfiltered data goes over as a buffer: the writer compresses it then,
      // as it does every unfiltered stream; from a provider it would not.
      local.replaceStreamData(source.getRawStreamData(), QPDFObjectHandle::newNull(),
                              QPDFObjectHandle::newNull());
      continue;
    }
    // Passes the raw bytes on undecoded when the target is written. The uninitialized handles tell
    // qpdf to leave the copied /Filter and /DecodeParms alone, where null would remove them.
    local.replaceStreamData(
        [source](Pipeline* out, bool suppress_warnings, bool will_retry) mutable {
          return source.pipeStreamData(out, 0, qpdf_dl_none, suppress_warnings, will_retry);
        },
        QPDFObjectHandle(), QPDFObjectHandle());
  }
}

}  // namespace zv::page_assembly

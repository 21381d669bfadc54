// Listing the form fields for the document view: kinds, values, options,
// flags, and the visible widgets in page view coordinates.
#include <map>

#include "zvcore/annotate.h"
#include "zvcore/forms.h"
#include "zvcore/utf8.h"

namespace zv::forms {
namespace {

using incremental::IncrementalEdit;

// Hidden (2) and NoView (32).
constexpr std::int64_t kInvisible = 2 | 32;

// Names are raw bytes in a PDF, so they go through code points and back to come out as encoded
// UTF-8.
std::string valid_text(const std::string& bytes) {
  return utf8::encode(utf8::decode(bytes));
}

// Button states are names and text values are strings. For an array, as in a list box with several
// selections, only the first item is reported. A missing, empty or unreadable value gives an empty
// string.
std::string value_text(IncrementalEdit& edit, const std::optional<QPDFObjectHandle>& v) {
  if (!v) return {};
  if (auto name = as_name_bytes(*v)) return valid_text(*name);
  if (auto items = as_array_opt(*v)) {
    if (items->empty()) return {};
    auto first = incremental::resolve(edit, items->front());
    if (!first) return {};
    return annotate::string_object_text(*first).value_or("");
  }
  return annotate::string_object_text(*v).value_or("");
}

// Answers which page a widget is on. The annotation lists of all pages are read once in the
// constructor, while page geometry is computed on first use and kept. It holds a reference to the
// edit, which must outlive it.
class PageCache {
 public:
  explicit PageCache(IncrementalEdit& edit) : edit_(edit) {
    for (std::size_t i = 0; i < edit.pages.size(); ++i) {
      const auto number = static_cast<std::uint32_t>(i + 1);
      for (const auto& item : incremental::page_annots(edit, edit.pages[i])) {
        // A direct annotation has no reference to be looked up by, so it is passed over.
        if (item.isIndirect()) widget_pages_.emplace(ObjectRef::of(item), number);
      }
    }
  }

  // Gives nothing for a widget that no page lists among its annotations; read_widget then leaves
  // it out.
  std::optional<std::uint32_t> page_of(ObjectRef widget) const {
    auto it = widget_pages_.find(widget);
    if (it == widget_pages_.end()) return std::nullopt;
    return it->second;
  }

  // Page numbers start at 1, as page_of returns them, hence the page - 1 index. The returned
  // reference stays valid through later calls because map nodes do not move.
  const PageGeometry& geometry(std::uint32_t page) {
    auto it = geometry_.find(page);
    if (it == geometry_.end()) {
      it = geometry_.emplace(page, doc::page_geometry(edit_.base, edit_.pages[page - 1])).first;
    }
    return it->second;
  }

 private:
  IncrementalEdit& edit_;
  // emplace keeps the first, lowest page.
  std::map<ObjectRef, std::uint32_t> widget_pages_;
  std::map<std::uint32_t, PageGeometry> geometry_;
};

// Gives the widget's box in page view coordinates, or nothing when it is on no page, is not a
// dictionary, is hidden or has no usable rectangle.
std::optional<FieldWidget> read_widget(IncrementalEdit& edit, PageCache& pages, ObjectRef ref,
                                       FieldKind kind) {
  auto page = pages.page_of(ref);
  if (!page) return std::nullopt;
  auto dict = doc::lookup(edit.base, ref);
  if (!dict || !dict->isDictionary()) return std::nullopt;
  // Read as stored: a reference for /F counts as no flags.
  auto flags = dict->getKey("/F");
  // The flags are bits: 4 passes, while 6 shares bit 2 with the mask and hides the widget.
  if (!flags.isIndirect() && flags.isInteger() && (flags.getIntValue() & kInvisible)) {
    return std::nullopt;
  }
  auto rect = annotate::annotation_rect(edit, *dict);
  if (!rect) return std::nullopt;
  const auto view = annotate::view_rect(*rect, pages.geometry(*page));
  FieldWidget widget{view.x, view.y, view.width, view.height, *page, std::nullopt};
  // Only check boxes and radio buttons have an on state; for other kinds it stays empty.
  if (kind == FieldKind::Checkbox || kind == FieldKind::Radio) {
    widget.on_state = widget_on_state(edit, *dict);
  }
  return widget;
}

// A widget the object model cannot read is left out like an invisible one.
std::optional<FieldWidget> visible_widget(IncrementalEdit& edit, PageCache& pages, ObjectRef ref,
                                          FieldKind kind) {
  // Catching here, per widget, keeps one broken widget from ending the whole listing in
  // list_fields.
  try {
    return read_widget(edit, pages, ref, kind);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Result<std::vector<FormFieldInfo>> list_fields(std::span<const std::uint8_t> pdf) {
  auto edit = incremental::open_for_edit(pdf);
  if (!edit) return fail(edit.error());
  std::vector<FormFieldInfo> out;
  try {
    // Built before the loop so that all fields share one pass over the pages' annotations.
    PageCache pages(*edit);
    for (const CollectedField& field : collect_fields(*edit)) {
      const InheritedAttributes& a = field.attributes;
      const std::int64_t flags = a.ff.value_or(0);
      auto kind = field_kind(a.ft, flags);
      // A field without a recognised type is skipped here, whereas fill_fields reports it as an
      // error.
      if (!kind) continue;
      FormFieldInfo info;
      info.name = field.name;
      info.kind = *kind;
      // A field whose widgets are all left out is still listed, with an empty widget list.
      for (ObjectRef ref : field.widget_refs) {
        if (auto widget = visible_widget(*edit, pages, ref, *kind)) {
          info.widgets.push_back(std::move(*widget));
        }
      }
      info.value = value_text(*edit, a.v);
      info.options = read_options(*edit, a.opt);
      info.read_only = flags & kReadOnly;
      info.required = flags & kRequired;
      info.multiline = flags & kMultiline;
      info.password = flags & kPassword;
      info.editable = flags & kEdit;
      // A negative limit, or one above 4294967295 that would not fit 32 bits, is treated as no
      // limit.
      if (a.max_len && *a.max_len >= 0 && *a.max_len <= 0xFFFFFFFFll) {
        info.max_len = static_cast<std::uint32_t>(*a.max_len);
      }
      out.push_back(std::move(info));
    }
  } catch (const std::exception&) {
    // The object model gave up on a broken object: the fields read so far
    // are the listing.
  }
  return out;
}

}  // namespace zv::forms

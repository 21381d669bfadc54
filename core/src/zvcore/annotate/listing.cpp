// The annotation listing of the document view: every annotation with a
// usable rectangle, of every subtype, in page order and then /Annots order.
// Reading is tolerant throughout: a broken item is skipped, a broken field
// takes its empty value, and only a document that does not open fails.
#include "zvcore/annotate.h"
#include "zvcore/utf8.h"

namespace zv::annotate {
namespace {

std::optional<AnnotationInfo> list_item(incremental::IncrementalEdit& edit, QPDFObjectHandle item,
                                        const PageGeometry& geometry) {
  auto dict = incremental::resolve(edit, item);
  if (!dict || !dict->isDictionary()) return std::nullopt;
  AnnotationInfo info;
  if (auto subtype = dict->getKey("/Subtype"); subtype.isName()) {
    info.subtype = utf8::encode(utf8::decode(std::string_view(subtype.getName()).substr(1)));
  }
  const auto rect = annotation_rect(edit, *dict);
  if (!rect) return std::nullopt;
  const auto kind = annotation_kind(info.subtype);
  if (kind) info.kind = static_cast<std::uint8_t>(*kind);
  info.editable = kind.has_value() && !is_locked(*dict);
  if (dict->hasKey("/Contents")) {
    if (auto contents = incremental::resolve(edit, dict->getKey("/Contents"))) {
      info.contents = string_object_text(*contents);
    }
  }
  const ViewRect view = view_rect(*rect, geometry);
  info.x = view.x;
  info.y = view.y;
  info.width = view.width;
  info.height = view.height;
  return info;
}

}  // namespace

Result<std::vector<AnnotationInfo>> list_annotations(std::span<const std::uint8_t> pdf) {
  auto edit = incremental::open_for_edit(pdf);
  if (!edit) return fail(edit.error());
  std::vector<AnnotationInfo> out;
  for (std::size_t p = 0; p < edit->pages.size(); ++p) {
    const ObjectRef page = edit->pages[p];
    const PageGeometry geometry = doc::page_geometry(edit->base, page);
    const auto items = incremental::page_annots(*edit, page);
    for (std::size_t i = 0; i < items.size(); ++i) {
      try {
        auto info = list_item(*edit, items[i], geometry);
        if (!info) continue;
        info->index = i;
        info->page = static_cast<std::uint32_t>(p + 1);
        out.push_back(std::move(*info));
      } catch (const std::exception&) {
        // An item the object model cannot read is skipped like any other
        // broken one.
      }
    }
  }
  return out;
}

}  // namespace zv::annotate

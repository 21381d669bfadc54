#include "zvcore/tools/merge.h"

#include "zvcore/assembly/page_assembly.h"
#include "zvcore/assembly/page_labels.h"
#include "zvcore/doc.h"

namespace zv::merge {
namespace {

constexpr const char* kNoPages =
    "uno de los PDFs de entrada no tiene páginas (¿está cifrado o roto?)";

// Document-level objects of an input: references to them are cut, so the
// outline, the catalog and the old page trees do not reach the output.
bool document_level(QPDFObjectHandle object) {
  return page_assembly::has_type(object, {"Page", "Pages", "Catalog", "Outline", "Outlines"});
}

Result<Bytes> merge_inputs(std::span<const std::span<const std::uint8_t>> inputs,
                           std::optional<std::size_t>& failed_input) {
  failed_input.reset();
  if (inputs.size() < 2) {
    return fail(CoreError::invalid_argument("merge requiere al menos 2 PDFs de entrada"));
  }
  auto out = page_assembly::new_document("1.5");
  if (!out) return fail(out.error());
  // The inputs stay loaded until the output is written: copied streams read
  // their data from them then.
  std::vector<PdfDocument> sources;
  sources.reserve(inputs.size());
  std::vector<QPDFObjectHandle> kids;
  // The output has page labels when an input has them; each page keeps its
  // own, and the pages of unlabelled inputs keep their numbers.
  std::vector<QPDFObjectHandle> labels;
  bool labelled = false;
  try {
    QPDF& target = out->pdf();
    for (const auto& input : inputs) {
      failed_input = sources.size();
      // The inputs outlive the call, and with it every source document.
      auto loaded = doc::load_document(doc::Borrowed{input});
      if (!loaded) return fail(about(std::move(loaded.error()), CoreErrorCause::OtherPdf));
      sources.push_back(std::move(*loaded));
      PdfDocument& source = sources.back();

      std::vector<ObjectRef> pages;
      try {
        for (const auto& page : source.pdf().getAllPages()) pages.push_back(ObjectRef::of(page));
      } catch (const std::exception&) {
        // A page tree that cannot be walked has no pages to give.
        pages.clear();
      }
      if (pages.empty()) return fail(CoreError::parse(kNoPages));

      std::vector<QPDFObjectHandle> copies;
      copies.reserve(pages.size());
      for (ObjectRef ref : pages) {
        auto copy = doc::page_with_inherited(source, ref);
        if (!copy) return fail(copy.error());
        copy->removeKey("/Parent");
        copies.push_back(*copy);
      }

      // Every page is known before anything is copied, so links to later
      // pages of the same input find their page.
      page_assembly::ObjectCopier copier(source.pdf(), target, document_level);
      std::vector<QPDFObjectHandle> locals;
      locals.reserve(pages.size());
      for (ObjectRef ref : pages) {
        locals.push_back(QPDFObjectHandle::newReserved(&target));
        copier.map(ref, locals.back());
      }
      for (std::size_t i = 0; i < pages.size(); ++i) {
        target.replaceReserved(locals[i], copier.copy(copies[i]));
      }
      labelled = labelled || page_labels::has_labels(source.pdf());
      std::vector<QPDFObjectHandle> own;
      page_labels::append_document(source.pdf(), static_cast<std::uint32_t>(pages.size()),
                                   static_cast<std::uint32_t>(kids.size()), own);
      for (QPDFObjectHandle& entry : own) labels.push_back(copier.copy(entry));
      copier.finish();
      kids.insert(kids.end(), locals.begin(), locals.end());
    }
    failed_input.reset();
    page_assembly::set_flat_tree(target, page_assembly::pages_root(*out), kids);
    if (labelled) {
      page_assembly::catalog(*out).replaceKey("/PageLabels",
                                              page_labels::number_tree(std::move(labels)));
    }
  } catch (const std::exception& e) {
    return fail(error::from_pdf_error(e));
  }
  auto saved = doc::save_document(*out);
  sources.push_back(std::move(*out));
  doc::retire(std::move(sources));
  return saved;
}

}  // namespace

Result<Bytes> merge(std::span<const std::span<const std::uint8_t>> inputs) {
  std::optional<std::size_t> failed_input;
  return merge_inputs(inputs, failed_input);
}

Result<Bytes> merge(const std::vector<Bytes>& inputs) {
  std::optional<std::size_t> failed_input;
  return merge(inputs, failed_input);
}

Result<Bytes> merge(const std::vector<Bytes>& inputs, std::optional<std::size_t>& failed_input) {
  std::vector<std::span<const std::uint8_t>> spans(inputs.begin(), inputs.end());
  return merge_inputs(std::span<const std::span<const std::uint8_t>>(spans), failed_input);
}

}  // namespace zv::merge

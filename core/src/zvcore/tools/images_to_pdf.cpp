/*
 * Builds a PDF from nothing: each image becomes one page whose box equals the pixel size and whose
 * content draws that image over the whole page. The page tree root exists before the pages so that
 * they can name it as parent, and it gets its list of kids after the last image. A failure on any
 * image ends the job without output. Errors come back as results, and exceptions are turned into
 * results at the public entry.
 */
#include "zvcore/tools/images_to_pdf.h"

#include <qpdf/Buffer.hh>

#include <cstring>

#include "zvcore/doc.h"
#include "zvcore/images/images.h"
#include "zvcore/tools/merge.h"

namespace zv::images_to_pdf {
namespace {

using doc::Operand;
using doc::Operation;

QPDFObjectHandle name(const char* n) {
  return QPDFObjectHandle::newName(n);
}

std::string numbered(const char* templ_head, std::size_t i, const std::string& message) {
  return std::string(templ_head) + std::to_string(i) + ": " + message;
}

Result<Bytes> build(std::span<const Bytes> images) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  pdf->emptyPDF();
  // The source bytes are empty because there is no input file. The QPDF object moves into the
  // document, so later code reaches it through q.
  PdfDocument doc(std::make_shared<const Bytes>(), std::move(pdf));
  QPDF& q = doc.pdf();

  // The page tree root takes the first number; it is filled in at the end.
  auto root = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
  auto kids = QPDFObjectHandle::newArray();

  for (std::size_t i = 0; i < images.size(); ++i) {
    auto image = images::image_xobject(doc, images[i]);
    if (!image) {
      // Only these two kinds get the image's position, counted from 0, so the first image is
      // "imagen #0". Cause and limit are carried over; other kinds pass unchanged.
      const auto kind = image.error().kind;
      if (kind == CoreErrorKind::Parse || kind == CoreErrorKind::InvalidArgument)
        return fail(CoreError{kind, numbered("imagen #", i, image.error().message),
                              image.error().cause, image.error().limit});
      return fail(image.error());
    }
    const float w = static_cast<float>(image->width);
    const float h = static_cast<float>(image->height);
    // An image XObject fills the unit square, so cm stretches it to the page: 640 by 480 pixels
    // give "640 0 0 480 0 0 cm" and the box [0 0 640 480].
    const Operation ops[] = {
        {"q", {}},
        {"cm",
         {Operand::real(w), Operand::integer(0), Operand::integer(0), Operand::real(h),
          Operand::integer(0), Operand::integer(0)}},
        {"Do", {Operand::name("Im0")}},
        {"Q", {}},
    };
    const Bytes content = doc::encode_operations(ops);
    auto buffer = std::make_shared<Buffer>(content.size());
    std::memcpy(buffer->getBuffer(), content.data(), content.size());
    auto contents = QPDFObjectHandle::newStream(&q, buffer);

    auto media = QPDFObjectHandle::newArray();
    media.appendItem(QPDFObjectHandle::newInteger(0));
    media.appendItem(QPDFObjectHandle::newInteger(0));
    media.appendItem(doc::real(w));
    media.appendItem(doc::real(h));
    auto page_dict = QPDFObjectHandle::newDictionary();
    page_dict.replaceKey("/Type", name("/Page"));
    page_dict.replaceKey("/Parent", root);
    page_dict.replaceKey("/Contents", contents);
    page_dict.replaceKey("/MediaBox", media);
    auto page = q.makeIndirectObject(page_dict);

    try {
      if (!page.hasKey("/Resources"))
        page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
      auto resources = page.getKey("/Resources");
      if (!resources.hasKey("/XObject"))
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
      auto xobjects = resources.getKey("/XObject");
      if (!xobjects.isDictionary()) throw std::runtime_error("/XObject no es un diccionario");
      // The key must match the Im0 operand in the page's content. The same name works on every
      // page because each has its own resources.
      xobjects.replaceKey("/Im0", q.getObject(image->id.objgen()));
    } catch (const std::exception& e) {
      return fail(CoreError::write(numbered("no se pudo referenciar la imagen #", i, e.what())));
    }
    kids.appendItem(page);
  }

  root.replaceKey("/Type", name("/Pages"));
  root.replaceKey("/Kids", kids);
  // The count equals the length of kids, since each pass of the loop either appends one page or
  // returns.
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(images.size())));
  auto catalog = QPDFObjectHandle::newDictionary();
  catalog.replaceKey("/Type", name("/Catalog"));
  catalog.replaceKey("/Pages", root);
  doc.trailer().replaceKey("/Root", q.makeIndirectObject(catalog));
  return doc::save_document(doc);
}

}  // namespace

Result<Bytes> images_to_pdf(std::span<const Bytes> images) {
  if (images.empty()) return fail(CoreError::invalid_argument("images no puede estar vacío"));
  try {
    // The out-of-memory handler must come before the general one, which would otherwise catch it
    // too.
    return build(images);
  } catch (const std::bad_alloc&) {
    return fail(CoreError::write("sin memoria para construir el PDF"));
  } catch (const std::exception& e) {
    return fail(error::from_io_error(e));
  }
}

Result<Bytes> merge_or_images_to_pdf(std::vector<Bytes> files, std::string_view mode) {
  // The comparison is exact and case-sensitive. A single file with "merge" fails, because merging
  // needs two.
  if (mode == "merge") return merge::merge(files);
  return images_to_pdf(files);
}

}  // namespace zv::images_to_pdf

// Shared by the annotation tests: running a batch and reading its output.
#pragma once

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <memory>
#include <string>
#include <vector>

#include "zvcore/annotate.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::annotate_test {

using annotate::AnnotEdit;

// The batch's output; a failed batch fails the test.
inline Bytes batch(const Bytes& pdf, const std::vector<AnnotEdit>& edits) {
  auto out = annotate::apply_edits(pdf, edits);
  EXPECT_TRUE(out) << error::fmt(out.error());
  return out ? *out : Bytes{};
}

// The batch's error; a batch that succeeds fails the test.
inline CoreError refused(const Bytes& pdf, const std::vector<AnnotEdit>& edits) {
  auto out = annotate::apply_edits(pdf, edits);
  EXPECT_FALSE(out);
  return out ? CoreError{} : out.error();
}

inline std::vector<annotate::AnnotationInfo> listed(const Bytes& pdf) {
  auto list = annotate::list_annotations(pdf);
  EXPECT_TRUE(list) << error::fmt(list.error());
  return list ? *list : std::vector<annotate::AnnotationInfo>{};
}

inline std::vector<annotate::AnnotationInfo> listed_on(const Bytes& pdf, std::uint32_t page) {
  std::vector<annotate::AnnotationInfo> out;
  for (auto& info : listed(pdf)) {
    if (info.page == page) out.push_back(info);
  }
  return out;
}

// The widths of a page's listed annotations, which tell fixtures apart.
inline std::vector<float> listed_widths(const Bytes& pdf, std::uint32_t page) {
  std::vector<float> out;
  for (const auto& info : listed_on(pdf, page)) out.push_back(info.width);
  return out;
}

// An output read back, with the annotation dictionaries of each page.
struct Output {
  std::unique_ptr<testing::OpenedPdf> pdf;

  explicit Output(const Bytes& bytes) : pdf(testing::open_pdf(bytes)) {}
  std::vector<QPDFObjectHandle> annots(int page) const {
    auto list = pdf->pages.at(static_cast<std::size_t>(page - 1)).getKey("/Annots");
    return list.isArray() ? list.getArrayAsVector() : std::vector<QPDFObjectHandle>{};
  }
  QPDFObjectHandle last(int page) const { return annots(page).back(); }
};

// The decoded content of an annotation's normal appearance.
inline std::string appearance_text(QPDFObjectHandle annot) {
  auto data = annot.getKey("/AP").getKey("/N").getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

inline std::vector<float> numbers(QPDFObjectHandle array) {
  std::vector<float> out;
  for (auto& item : array.getArrayAsVector()) {
    out.push_back(static_cast<float>(item.getNumericValue()));
  }
  return out;
}

inline bool starts_with_input(const Bytes& out, const Bytes& input) {
  return out.size() > input.size() && std::equal(input.begin(), input.end(), out.begin());
}

}  // namespace zv::annotate_test

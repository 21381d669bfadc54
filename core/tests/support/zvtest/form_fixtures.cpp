/*
 * Collects pages, objects, streams and field numbers in memory, and turns them into PDF bytes in
 * build(). The setters return the form itself so that calls can be chained, and they do not check
 * that a referenced object exists, which lets tests write dangling or cyclic references. annots_
 * runs parallel to pages_, one list per page.
 */
#include "zvtest/form_fixtures.h"

namespace zv::testing {

FormPdf::FormPdf(int pages, Box media_box)
    : pages_(static_cast<std::size_t>(pages), RawPage("", "", media_box)),
      annots_(static_cast<std::size_t>(pages)) {}

// Replaces earlier entries of the page. Page 0 becomes a huge index after the cast, so at() throws
// for it as for a page past the end.
FormPdf& FormPdf::page_entries(int page, std::string entries) {
  pages_.at(static_cast<std::size_t>(page - 1)).extra = std::move(entries);
  return *this;
}

// A repeated number replaces the body, but with is_top set it is listed in /Fields once more.
FormPdf& FormPdf::object(std::uint32_t number, std::string body, bool is_top) {
  objects_[number] = std::move(body);
  if (is_top) top_.push_back(number);
  return *this;
}

FormPdf& FormPdf::stream(std::uint32_t number, std::string dict_entries, std::string data) {
  streams_[number] = {std::move(dict_entries), std::move(data)};
  return *this;
}

FormPdf& FormPdf::field(std::uint32_t number, const std::string& entries, int on_page) {
  widget(number, entries, on_page);
  return top(number);
}

FormPdf& FormPdf::widget(std::uint32_t number, const std::string& entries, int on_page) {
  objects_[number] = "<< /Type /Annot /Subtype /Widget " + entries + " >>";
  if (on_page > 0) annot(on_page, number);
  return *this;
}

FormPdf& FormPdf::annot(int page, std::uint32_t number) {
  annots_.at(static_cast<std::size_t>(page - 1)).push_back(number);
  return *this;
}

FormPdf& FormPdf::top(std::uint32_t number) {
  top_.push_back(number);
  return *this;
}

FormPdf& FormPdf::acroform(std::string entries) {
  acroform_ = std::move(entries);
  return *this;
}

FormPdf& FormPdf::no_acroform() {
  has_acroform_ = false;
  return *this;
}

Bytes FormPdf::build() const {
  // Works on a copy, so build() can be called again without adding /Annots twice.
  std::vector<RawPage> pages = pages_;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (annots_[i].empty()) continue;
    std::string list;
    for (std::uint32_t n : annots_[i]) list += std::to_string(n) + " 0 R ";
    // Numbers 100 and 101 give "/Annots [100 0 R 101 0 R ]". Entries set by page_entries must not
    // hold their own /Annots here, or the key appears twice.
    pages[i].extra += " /Annots [" + list + "]";
  }
  RawPdf raw = raw_pages(pages, has_acroform_ ? "/AcroForm 4 0 R" : "");
  std::string fields;
  for (std::uint32_t n : top_) fields += std::to_string(n) + " 0 R ";
  // Written even after no_acroform(), which just drops the catalog's reference to it.
  raw.object(kAcroForm, "<< /Fields [" + fields + "] " + acroform_ + " >>");
  for (const auto& [n, body] : objects_) raw.object(n, body);
  for (const auto& [n, s] : streams_) raw.stream(n, s.dict, s.data);
  return raw.build();
}

std::string button_appearance(const std::string& on_state, std::uint32_t on, std::uint32_t off) {
  return "/AP << /N << /" + on_state + " " + std::to_string(on) + " 0 R /Off " +
         std::to_string(off) + " 0 R >> >>";
}

}  // namespace zv::testing

// Documents with interactive forms, written object by object so that tests
// and fuzz seeds can give fields any shape (deep, cyclic, wrongly typed).
//
//   FormPdf form;
//   form.field(100, "/FT /Tx /T (name) /Rect [100 100 300 120]", 1);  // widget on page 1
//   form.object(101, "<< /T (group) /Kids [102 0 R] >>");
//   form.top(101);
//   Bytes pdf = form.build();
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zvtest/pdf_fixtures.h"

namespace zv::testing {

class FormPdf {
 public:
  explicit FormPdf(int pages = 1, Box media_box = Box{0, 0, 612, 792});

  // Extra entries of a page (1-based), e.g. "/Rotate 90".
  FormPdf& page_entries(int page, std::string entries);
  // Any object; listed in /Fields when top is set.
  FormPdf& object(std::uint32_t number, std::string body, bool top = false);
  FormPdf& stream(std::uint32_t number, std::string dict_entries, std::string data);
  // A field dictionary that is also a widget (/Type /Annot /Subtype /Widget
  // added), listed in /Fields and in the /Annots of page on_page (0: none).
  FormPdf& field(std::uint32_t number, const std::string& entries, int on_page = 1);
  // A widget under a field: in the /Annots of page on_page (0: none).
  FormPdf& widget(std::uint32_t number, const std::string& entries, int on_page = 1);
  // Adds an object reference to a page's /Annots.
  FormPdf& annot(int page, std::uint32_t number);
  FormPdf& top(std::uint32_t number);
  // Extra AcroForm entries, e.g. "/DA (/Helv 0 Tf 0 g)".
  FormPdf& acroform(std::string entries);
  // Leaves the catalog without an /AcroForm.
  FormPdf& no_acroform();

  Bytes build() const;

  // Object numbers 4 to 9 and from 100 up are free for the caller; the
  // AcroForm is object 4.
  static constexpr std::uint32_t kAcroForm = 4;

 private:
  struct Stream {
    std::string dict;
    std::string data;
  };
  std::vector<RawPage> pages_;
  std::vector<std::vector<std::uint32_t>> annots_;
  std::map<std::uint32_t, std::string> objects_;
  std::map<std::uint32_t, Stream> streams_;
  std::vector<std::uint32_t> top_;
  std::string acroform_;
  bool has_acroform_ = true;
};

// The appearance dictionary of a checkbox or radio widget with the given
// on-state, drawn by streams `on` and `off`: "/AP << /N << /Yes 5 0 R /Off 6 0 R >> >>".
std::string button_appearance(const std::string& on_state, std::uint32_t on, std::uint32_t off);

}  // namespace zv::testing

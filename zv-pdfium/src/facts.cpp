// Page rotation and form type from the object model. poppler-glib shows the
// page only as displayed; the mapping between PDF page space and the
// displayed page needs the rotation itself.
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "facts.h"

namespace zvp {

void FactsDeleter::operator()(Facts* f) const {
  delete f;
}

FactsPtr open_facts(const void* data, std::size_t size, const char* password) {
  try {
    FactsPtr facts(new Facts);
    facts->file_size = size;
    facts->pdf.setSuppressWarnings(true);
    facts->pdf.processMemoryFile("document", static_cast<const char*>(data), size,
                                 password ? password : "");
    return facts;
  } catch (...) {
    return nullptr;
  }
}

int facts_form_type(Facts* facts) {
  if (!facts) return FORMTYPE_NONE;
  try {
    auto root = facts->pdf.getRoot();
    auto form = root.getKey("/AcroForm");
    if (!form.isDictionary()) return FORMTYPE_NONE;
    if (!form.hasKey("/XFA")) return FORMTYPE_ACRO_FORM;
    auto needs = root.getKey("/NeedsRendering");
    return needs.isBool() && needs.getBoolValue() ? FORMTYPE_XFA_FULL : FORMTYPE_XFA_FOREGROUND;
  } catch (...) {
    return FORMTYPE_NONE;
  }
}

std::optional<int> facts_rotation(Facts* facts, int page_index) {
  if (!facts) return std::nullopt;
  try {
    if (!facts->pages_read) {
      facts->pages_read = true;
      for (auto& page : QPDFPageDocumentHelper(facts->pdf).getAllPages()) {
        // Only an integer counts, reduced into [0, 360); anything that is not
        // a quarter turn displays upright, as poppler draws it.
        auto r = page.getAttribute("/Rotate", false);
        long long v = r.isInteger() ? r.getIntValue() % 360 : 0;
        if (v < 0) v += 360;
        facts->rotations.push_back(v % 90 == 0 ? static_cast<int>(v) : 0);
      }
    }
  } catch (...) {
    facts->rotations.clear();
  }
  if (page_index < 0 || static_cast<std::size_t>(page_index) >= facts->rotations.size()) {
    return std::nullopt;
  }
  return facts->rotations[static_cast<std::size_t>(page_index)];
}

}  // namespace zvp

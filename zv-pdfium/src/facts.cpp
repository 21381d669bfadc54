// The object model's view of the document and its form type. (The page
// tree as the object model walks it is in defuse.cpp.)
#include "facts.h"

namespace zvp {

void FactsDeleter::operator()(Facts* f) const {
  delete f;
}

FactsPtr open_facts(const void* data, std::size_t size, const char* password) {
  try {
    FactsPtr facts(new Facts);
    facts->data = static_cast<const char*>(data);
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

}  // namespace zvp

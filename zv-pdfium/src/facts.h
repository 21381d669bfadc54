// The object model's view of a document, beside poppler's: facts poppler-glib
// does not expose, and the checks made before poppler is handed anything it
// could not be trusted with (defuse.cpp).
#pragma once

#include <qpdf/QPDF.hh>

#include <map>
#include <set>
#include <vector>

#include "standin.h"

namespace zvp {

struct Facts {
  QPDF pdf;
  bool pages_read = false;
  std::vector<int> rotations;
  // Forms, patterns and Type 3 fonts already walked for every page, and
  // those of them that had to be changed (themselves or below them).
  std::set<QPDFObjGen> walked;
  std::set<QPDFObjGen> changed;
  // Where each object stored in the file body starts, sorted (read on first
  // use), and the file's length: an object's stored size is the distance to
  // the next one.
  std::size_t file_size = 0;
  bool offsets_read = false;
  std::vector<qpdf_offset_t> offsets;
  std::map<QPDFObjGen, qpdf_offset_t> offset_of;
};

}  // namespace zvp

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
  // The pages of the page tree in order (see facts_page_count), read as far
  // as a page asked for, and once to its end: pages_read is then set, and
  // pages_ok is false when the tree could not be walked.
  bool pages_read = false;
  bool pages_ok = false;
  std::vector<QPDFObjectHandle> pages;
  // Where the walk stands: the nodes still to visit (the next last), the
  // nodes met, and the loops met so far (a parent and the index in its
  // /Kids), taken out once the walk is over.
  struct WalkItem {
    QPDFObjectHandle node;
    QPDFObjectHandle parent;  // null for the root
    int index = 0;
  };
  bool walk_started = false;
  std::vector<WalkItem> todo;
  std::set<QPDFObjGen> seen;
  std::vector<std::pair<QPDFObjectHandle, int>> loops;
  std::set<QPDFObjGen> replaced;
  // Large page objects that could not be read as text, and the large
  // annotation lists replaced by their first entries.
  std::set<QPDFObjGen> unreadable;
  std::set<QPDFObjGen> cut_annotations;
  // Rotations by page index once read; -1 while not read.
  std::vector<int> rotations;
  // Forms, patterns and Type 3 fonts already walked for every page, and
  // those of them that had to be changed (themselves or below them).
  std::set<QPDFObjGen> walked;
  std::set<QPDFObjGen> changed;
  // Where each object stored in the file body starts, sorted (read on first
  // use), and the file's length: an object's stored size is the distance to
  // the next one.
  // The bytes the object model reads (the caller's, alive as long as the
  // document), for the objects too large to be parsed whole.
  const char* data = nullptr;
  std::size_t file_size = 0;
  bool offsets_read = false;
  // Whether any object stored in the file body spans more than the bound
  // of what is parsed whole (see stored_large).
  bool any_large = false;
  std::vector<qpdf_offset_t> offsets;
  std::map<QPDFObjGen, qpdf_offset_t> offset_of;
};

}  // namespace zvp

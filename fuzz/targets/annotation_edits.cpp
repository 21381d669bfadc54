// One fixed edit batch on page 1: every kind of addition, then a move, a
// text change and a deletion. The move and the deletion take the first
// editable annotation the listing shows, the text change the first note or
// free text; without one they address the annotations the batch adds.
#include "fuzz_support.h"
#include "zvcore/annotate.h"

ZV_FUZZ_TARGET(annotation_edits) {
  using namespace zv::annotate;
  auto list = list_annotations(input);
  if (!list) return;
  auto edit = zv::incremental::open_for_edit(input);
  if (!edit) return;
  // The first added annotation takes the index after the page's items.
  const std::uint64_t added = zv::incremental::page_annots(*edit, edit->pages.front()).size();
  std::uint64_t editable = added;
  std::uint64_t text = added + 1;  // the added note
  bool have_editable = false, have_text = false;
  for (const auto& info : *list) {
    if (info.page != 1 || !info.editable) continue;
    if (!have_editable) editable = info.index;
    have_editable = true;
    if (!have_text && (info.kind == 3 || info.kind == 4)) {
      text = info.index;
      have_text = true;
    }
  }
  const std::vector<AnnotEdit> edits = {
      AddMarkup{{{20, 20, 100, 12}, {20, 40, 60, 12}}, 1, {1, 1, 0}, 0},
      AddNote{"nota", 1, 150, 30, {1, 0.8f, 0}},
      AddFreeText{"Hola \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\n\xE4\xB8\xAD\xE6\x96\x87",
                  1,
                  30,
                  80,
                  12,
                  {0, 0, 1}},
      AddInk{{{{10, 10}, {40, 30}, {70, 10}}}, 1, 2, {1, 0, 0}},
      AddMarkup{{{20, 60, 100, 12}}, 1, {0, 0, 0}, 2},
      Move{editable, 1, 5, -3},
      SetText{"nuevo texto", text, 1},
      Delete{editable, 1},
  };
  (void)apply_edits(input, edits);
}

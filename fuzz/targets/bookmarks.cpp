/*
 * Adds two bookmarks to the input, one title holding a Greek letter.
 */
#include "zvcore/tools/bookmarks.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(bookmarks) {
  const zv::NewBookmark entries[] = {{"Uno", 1}, {"Dos \xce\xb1", 2}};
  (void)zv::bookmarks::add_bookmarks(input, entries);
}

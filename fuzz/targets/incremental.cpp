// An update that changes the first page and adds an object.
#include "zvcore/doc/incremental.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(incremental) {
  auto edit = zv::incremental::open_unencrypted_for_edit(input);
  // front() needs at least one page.
  if (!edit || edit->pages.empty()) return;
  auto page = zv::incremental::get_object(*edit, edit->pages.front());
  if (!page || !page->isDictionary()) return;
  // The string becomes an object of its own first, so that the page's new key can hold a reference
  // to it.
  const auto note = zv::incremental::add_object(*edit, QPDFObjectHandle::newString("nota"));
  if (!note) return;
  page->replaceKey("/ZvNote", edit->base.pdf().getObject(note->objgen()));
  (void)zv::incremental::write_increment(std::move(*edit));
}

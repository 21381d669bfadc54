// Listing the attachments, then reading the first, adding a file under its
// name or removing it, by the input's length; what add and remove write must
// read again.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zvcore/tools/add_attachments.h"

ZV_FUZZ_TARGET(attachments) {
  namespace aa = zv::add_attachments;
  std::string first = "attachment";
  if (auto list = aa::list_attachments(input); list && !list->empty()) first = (*list)[0].name;
  switch (zv::fuzz::choice(input, 3)) {
    case 0:
      (void)aa::read_attachment(input, first);
      break;
    case 1: {
      zv::NewAttachment attachment;
      attachment.name = first;
      attachment.data = zv::Bytes(100, 'x');
      attachment.description = "descripci\xc3\xb3n";
      auto added = aa::add_attachments(input, {attachment}, aa::kMaxTotalBytes, aa::kMaxFiles);
      if (added && !zv::doc::load_document(added->bytes)) std::abort();
      break;
    }
    default: {
      auto removed = aa::remove_attachments(input, {first, "absent"});
      if (removed && removed->changed && !zv::doc::load_document(removed->bytes)) std::abort();
    }
  }
}

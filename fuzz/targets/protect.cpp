// Protecting; what was protected must open with the same password (a load
// checks that, without the full save of unlocking).
#include <cstdlib>
#include <memory>

#include "fuzz_support.h"
#include "zvcore/tools/protect.h"

ZV_FUZZ_TARGET(protect) {
  auto locked = zv::protect::protect(input, zv::SecretString("usuario"), zv::SecretString("dueño"));
  if (!locked) return;
  zv::doc::LoadOptions options;
  options.password = zv::SecretString("usuario");
  if (!zv::doc::load_document(std::make_shared<const zv::Bytes>(std::move(*locked)), options)) {
    std::abort();
  }
}

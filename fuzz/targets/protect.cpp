// Protecting, then unlocking what was protected with the same password.
#include <cstdlib>

#include "fuzz_support.h"
#include "zvcore/tools/protect.h"
#include "zvcore/tools/unlock.h"

ZV_FUZZ_TARGET(protect) {
  auto locked = zv::protect::protect(input, zv::SecretString("usuario"), zv::SecretString("dueño"));
  if (!locked) return;
  if (!zv::unlock::unlock(*locked, zv::SecretString("usuario"))) std::abort();
}

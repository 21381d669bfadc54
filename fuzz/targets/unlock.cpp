// The empty password, and the one of the encrypted seed.
#include "zvcore/tools/unlock.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(unlock) {
  (void)zv::unlock::unlock(input, zv::SecretString(""));
  (void)zv::unlock::unlock(input, zv::SecretString("secreto"));
}

// The empty password or the one of the encrypted seed, by the input's length.
#include "zvcore/tools/unlock.h"
#include "fuzz_support.h"

ZV_FUZZ_TARGET(unlock) {
  (void)zv::unlock::unlock(input, zv::SecretString(zv::fuzz::choice(input, 2) ? "secreto" : ""));
}

// seeds: pkcs12
// Loading a signing identity from the input as a PKCS#12 file.
#include "fuzz_support.h"
#include "zvlogic/signer.h"

ZV_FUZZ_TARGET(pkcs12) {
  (void)zv::signer::load_identity(input, zv::SecretString("secret"));
}

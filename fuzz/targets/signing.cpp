// Every phase of a signing session on the input, with a fixed certificate
// and a stand-in signature value (the session never checks it).
#include "fuzz_identity.h"
#include "fuzz_support.h"
#include "zvcore/pades.h"

ZV_FUZZ_TARGET(signing) {
  zv::pades::PadesOptions options;
  options.signer_cert = zv::fuzz::fuzz_identity().cert_der;
  options.reason = "fuzz / reason";
  options.visible =
      zv::pades::PadesPlacement{.page = 1, .x = 10, .y = 10, .width = 80, .height = 30};
  options.contents_size = 4096;
  options.signing_time = 1700000000;
  options.is_ecdsa = true;
  auto session = zv::pades::SigningSession::begin(input, std::move(options));
  if (!session) return;
  if (!session->tbs()) return;
  const zv::Bytes signature(72, 0x5A);
  if (!session->set_signature(signature)) return;
  (void)session->finish();
}

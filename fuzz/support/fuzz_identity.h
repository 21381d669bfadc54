// A throwaway P-256 key with a self-signed certificate, made in memory with
// the crypto library, for the signing targets and their seeds.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "zvcore/types.h"

namespace zv::fuzz {

// Freed at exit, before the crypto library cleans up after itself, so that
// leak checks stay quiet.
struct FuzzIdentity {
  FuzzIdentity() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Fuzz Signer"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    if (n > 0) cert_der.assign(der, der + n);
    OPENSSL_free(der);
  }
  ~FuzzIdentity() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  FuzzIdentity(const FuzzIdentity&) = delete;
  FuzzIdentity& operator=(const FuzzIdentity&) = delete;

  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  Bytes cert_der;
};

inline const FuzzIdentity& fuzz_identity() {
  static const FuzzIdentity id;
  return id;
}

}  // namespace zv::fuzz

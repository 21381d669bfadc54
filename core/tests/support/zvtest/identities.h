// Signing identities for tests, made by the openssl command line in a
// temporary folder: keys of several kinds, self-signed or issued by a small
// chain, and PKCS#12 files of them. Nothing is committed.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "zvcore/types.h"
#include "zvtest/temp_dir.h"

namespace zv::testing {

enum class KeyKind { Rsa2048, P256, P384, Ed25519, P521, Rsa1024 };

struct Identity {
  std::filesystem::path key_pem;
  std::filesystem::path cert_pem;
  Bytes cert_der;
  // Issuers, nearest first (empty for a self-signed certificate).
  std::vector<Bytes> chain_der;
  std::vector<std::filesystem::path> chain_pem;
};

class IdentityMaker {
 public:
  // A self-signed identity with the given subject ("/CN=Test Signer").
  Identity self_signed(KeyKind kind, const std::string& subject = "/CN=Test Signer");
  // A self-signed identity whose validity ended a day before it began.
  Identity expired(KeyKind kind, const std::string& subject = "/CN=Old Signer");
  // Root and intermediate CAs, then a leaf of the given kind issued by them.
  Identity issued(KeyKind kind, const std::string& subject = "/CN=Leaf Signer");
  // A PKCS#12 file of the identity; extra_args go to "openssl pkcs12 -export"
  // ("-legacy", "-nomac", "-name X", "-certpbe …").
  Bytes pkcs12(const Identity& id, const std::string& passphrase,
               const std::string& extra_args = "");
  const std::filesystem::path& folder() const { return dir_.path(); }
  // Signs data with the identity's key (SHA-256; PKCS#1 v1.5 or ECDSA).
  Bytes sign(const Identity& id, std::span<const std::uint8_t> data);

 private:
  std::filesystem::path fresh(const std::string& stem);
  TempDir dir_;
  int counter_ = 0;
};

Bytes read_file_bytes(const std::filesystem::path& path);

}  // namespace zv::testing

/*
 * Runs openssl commands through the shell to make keys, certificates, PKCS#12 files and
 * signatures, and reads the results back as bytes. Each step passes its output to the next as a
 * file in the maker's temporary folder, so keys come before requests and requests before
 * certificates. The paths in an Identity point into that folder, so they are meant to be used
 * while its IdentityMaker lives.
 */
#include "zvtest/identities.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "zvtest/pdf_fixtures.h"

namespace zv::testing {
namespace {

// Keeps spaces and shell characters in the path literal. The path itself must not contain a single
// quote, which would end the quoting.
std::string quote(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

// Standard error is merged into the output so that the test log shows what openssl said.
// ADD_FAILURE marks the test as failed but does not stop it, so the later commands still run and
// may fail in turn.
void must(const std::string& command) {
  auto r = run_command(command + " 2>&1");
  if (r.status != 0) ADD_FAILURE() << command << "\n" << r.output;
}

std::string key_command(KeyKind kind, const std::filesystem::path& out) {
  switch (kind) {
    case KeyKind::Rsa2048:
      return "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + quote(out);
    case KeyKind::Rsa1024:
      return "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + quote(out);
    case KeyKind::P256:
      return "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + quote(out);
    case KeyKind::P384:
      return "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out " + quote(out);
    case KeyKind::P521:
      return "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-521 -out " + quote(out);
    case KeyKind::Ed25519:
      return "openssl genpkey -algorithm ED25519 -out " + quote(out);
  }
  return "";
}

Bytes der_of(const std::filesystem::path& pem, const std::filesystem::path& der) {
  must("openssl x509 -in " + quote(pem) + " -outform DER -out " + quote(der));
  return read_file_bytes(der);
}

}  // namespace

// A file that cannot be opened gives empty Bytes, not an exception; after a failed command this is
// what callers may get.
Bytes read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One counter serves all stems, so no name is given out twice by a maker. The first self_signed
// call makes key0.pem, cert1.pem and cert2.der.
std::filesystem::path IdentityMaker::fresh(const std::string& stem) {
  return dir_.path() / (stem + std::to_string(counter_++));
}

Identity IdentityMaker::self_signed(KeyKind kind, const std::string& subject) {
  Identity id;
  // += appends the suffix to the file name itself, where / would start a new path component.
  id.key_pem = fresh("key") += ".pem";
  id.cert_pem = fresh("cert") += ".pem";
  must(key_command(kind, id.key_pem));
  must("openssl req -x509 -new -key " + quote(id.key_pem) + " -subj '" + subject +
       "' -days 365 -out " + quote(id.cert_pem));
  id.cert_der = der_of(id.cert_pem, fresh("cert") += ".der");
  return id;
}

Identity IdentityMaker::expired(KeyKind kind, const std::string& subject) {
  Identity id;
  id.key_pem = fresh("key") += ".pem";
  id.cert_pem = fresh("cert") += ".pem";
  const auto csr = fresh("csr") += ".pem";
  must(key_command(kind, id.key_pem));
  must("openssl req -new -key " + quote(id.key_pem) + " -subj '" + subject + "' -out " +
       quote(csr));
  // -signkey signs the request with its own key, which makes the certificate self-signed, and
  // -days -1 puts the end of its validity before the start.
  must("openssl x509 -req -in " + quote(csr) + " -signkey " + quote(id.key_pem) +
       " -days -1 -out " + quote(id.cert_pem));
  id.cert_der = der_of(id.cert_pem, fresh("cert") += ".der");
  return id;
}

// The kind applies to the leaf alone; root and intermediate use RSA 2048 whatever is asked for.
Identity IdentityMaker::issued(KeyKind kind, const std::string& subject) {
  Identity root = self_signed(KeyKind::Rsa2048, "/CN=Test Root CA");
  const auto ext = fresh("ext") += ".cnf";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // openssl reads it. The later -extensions options pick one section each: ca for the
  // intermediate, leaf for the signer.
  std::ofstream(ext) << "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n"
                     << "[leaf]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,"
                        "nonRepudiation\n";
  const auto inter_key = fresh("ikey") += ".pem";
  const auto inter_csr = fresh("icsr") += ".pem";
  const auto inter_pem = fresh("icert") += ".pem";
  must(key_command(KeyKind::Rsa2048, inter_key));
  must("openssl req -new -key " + quote(inter_key) + " -subj '/CN=Test Intermediate CA' -out " +
       quote(inter_csr));
  must("openssl x509 -req -in " + quote(inter_csr) + " -CA " + quote(root.cert_pem) + " -CAkey " +
       quote(root.key_pem) + " -CAcreateserial -days 365 -extfile " + quote(ext) +
       " -extensions ca -out " + quote(inter_pem));
  Identity id;
  id.key_pem = fresh("key") += ".pem";
  const auto csr = fresh("csr") += ".pem";
  id.cert_pem = fresh("cert") += ".pem";
  must(key_command(kind, id.key_pem));
  must("openssl req -new -key " + quote(id.key_pem) + " -subj '" + subject + "' -out " +
       quote(csr));
  // Signed with the intermediate's key, not the root's, so a verifier needs the intermediate to
  // get from the leaf to the root.
  must("openssl x509 -req -in " + quote(csr) + " -CA " + quote(inter_pem) + " -CAkey " +
       quote(inter_key) + " -CAcreateserial -days 365 -extfile " + quote(ext) +
       " -extensions leaf -out " + quote(id.cert_pem));
  id.cert_der = der_of(id.cert_pem, fresh("cert") += ".der");
  // Both lists keep the same order, intermediate then root, so an index means the same certificate
  // in each.
  id.chain_pem = {inter_pem, root.cert_pem};
  id.chain_der = {der_of(inter_pem, fresh("icert") += ".der"), root.cert_der};
  return id;
}

Bytes IdentityMaker::pkcs12(const Identity& id, const std::string& passphrase,
                            const std::string& extra_args) {
  const auto out = fresh("id") += ".p12";
  // The passphrase goes between single quotes and must not contain one. extra_args is left
  // unquoted so that it can carry several options.
  std::string command = "openssl pkcs12 -export -inkey " + quote(id.key_pem) + " -in " +
                        quote(id.cert_pem) + " -passout 'pass:" + passphrase + "' -out " +
                        quote(out) + " " + extra_args;
  if (!id.chain_pem.empty()) {
    const auto bundle = fresh("chain") += ".pem";
    // -certfile names a single file, so the issuers' PEM texts are joined into one bundle.
    std::string all;
    for (const auto& p : id.chain_pem) {
      std::ifstream in(p);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(bundle) << all;
    command += " -certfile " + quote(bundle);
  }
  must(command);
  return read_file_bytes(out);
}

// openssl hashes the data itself, so callers pass the message and not a digest. The result is the
// bare signature, without the data or a certificate.
Bytes IdentityMaker::sign(const Identity& id, std::span<const std::uint8_t> data) {
  const auto in = fresh("tbs");
  const auto sig = fresh("sig");
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  must("openssl dgst -sha256 -sign " + quote(id.key_pem) + " -out " + quote(sig) + " " + quote(in));
  return read_file_bytes(sig);
}

}  // namespace zv::testing

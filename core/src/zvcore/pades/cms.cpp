// The later phases of a signature: the signed attributes, the platform
// signature and the CMS SignedData written into the hole.
#include <openssl/evp.h>

#include <algorithm>

#include "zvcore/pades.h"
#include "zvcore/pades/der.h"

namespace zv::pades {
namespace {

constexpr std::string_view kIdData = "1.2.840.113549.1.7.1";
constexpr std::string_view kIdSignedData = "1.2.840.113549.1.7.2";
constexpr std::string_view kContentType = "1.2.840.113549.1.9.3";
constexpr std::string_view kMessageDigest = "1.2.840.113549.1.9.4";
constexpr std::string_view kSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
constexpr std::string_view kSha256 = "2.16.840.1.101.3.4.2.1";
constexpr std::string_view kRsaEncryption = "1.2.840.113549.1.1.1";
constexpr std::string_view kEcdsaWithSha256 = "1.2.840.10045.4.3.2";
// A signature value this large is refused rather than encoded.
constexpr std::size_t kMaxSignatureBytes = 256u * 1024 * 1024;

CoreError cms_encode_error(std::string_view label, std::string_view why) {
  return CoreError::write("CMS: fallo al codificar " + std::string(label) + ": " +
                          std::string(why));
}

// A CMS Attribute: the type's OID, then a SET that holds its one value.
Bytes attribute(std::string_view type, std::span<const std::uint8_t> value) {
  return der::sequence({der::oid(type), der::set_of({Bytes(value.begin(), value.end())})});
}

Bytes sha256(std::span<const std::uint8_t> data) {
  Bytes out(32);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

CoreError finished_error() {
  return CoreError::invalid_argument("la sesión de firma ya está terminada");
}

}  // namespace

Result<std::span<const std::uint8_t>> SigningSession::tbs() {
  if (phase_ == SessionPhase::Finished) return fail(finished_error());
  // Later calls return the stored bytes and leave the phase alone, so asking again after
  // set_signature does not discard the signature.
  if (tbs_der_) return std::span<const std::uint8_t>(*tbs_der_);

  // The content type must match the one finish() puts in the encapsulated content info; verifiers
  // compare the two.
  const Bytes content_type = attribute(kContentType, der::oid(kIdData));
  // This attribute ties the signature to the document: the caller signs only the attributes, and
  // they carry digest_.
  const Bytes message_digest =
      attribute(kMessageDigest, der::small_tlv(der::kOctetString, digest_));
  // ESSCertIDv2 { certHash, issuerSerial { GeneralNames { [4] Name }, serial } };
  // the hash algorithm is SHA-256, the default, which DER leaves out.
  const Bytes cert_hash = der::small_tlv(der::kOctetString, sha256(options_.signer_cert));
  // The [4] tag wraps the Name instead of replacing its tag, because Name is a CHOICE and cannot
  // be tagged implicitly.
  const Bytes general_names = der::sequence({der::constructed(0xA4, {signer_.issuer_name})});
  const Bytes issuer_serial = der::sequence({general_names, signer_.serial});
  const Bytes ess_cert_id = der::sequence({cert_hash, issuer_serial});
  // The inner sequence is the list of certificate identifiers, here with one item; the outer one
  // is SigningCertificateV2 itself.
  const Bytes signing_certificate = der::sequence({der::sequence({ess_cert_id})});
  const Bytes signing_cert_attr = attribute(kSigningCertificateV2, signing_certificate);

  Bytes set = der::set_of({content_type, message_digest, signing_cert_attr});
  if (set.empty() || set[0] != der::kSet) {
    return fail(
        CoreError::write("CMS: los SignedAttributes no salieron etiquetados como SET OF (0x31)"));
  }
  // The same attributes go into the SignerInfo as [0] IMPLICIT: keep the
  // contents.
  std::span<const std::uint8_t> rest = set;
  // Reading the element strips the SET tag and length. finish() puts its own header on these
  // contents, so both forms hold the same attributes in the same order.
  auto element = der::read(rest);
  if (!element) return fail(cms_encode_error("SignedAttributes", "codificación inválida"));
  signed_attrs_ = Bytes(element->contents.begin(), element->contents.end());
  tbs_der_ = std::move(set);
  phase_ = SessionPhase::TbsIssued;
  return std::span<const std::uint8_t>(*tbs_der_);
}

Status SigningSession::set_signature(std::span<const std::uint8_t> signature) {
  // The signature covers the bytes tbs() built, so none can be accepted before they exist.
  if (phase_ == SessionPhase::Prepared) {
    return fail(CoreError::invalid_argument(
        "hay que pedir el TBS con `tbs()` antes de entregar la firma: si no, no se sabe qué se ha "
        "firmado"));
  }
  if (phase_ == SessionPhase::Finished) return fail(finished_error());
  if (signature.empty()) return fail(CoreError::invalid_argument("la firma entregada está vacía"));
  // Until finish() succeeds, another call replaces the signature given before.
  signature_ = Bytes(signature.begin(), signature.end());
  phase_ = SessionPhase::SignatureSet;
  return {};
}

Result<Bytes> SigningSession::finish() {
  if (phase_ != SessionPhase::SignatureSet) {
    return fail(CoreError::invalid_argument(
        "no se puede terminar la firma: falta entregar la firma de la plataforma con "
        "`set_signature`"));
  }
  if (!signed_attrs_) return fail(CoreError::write("no hay atributos firmados en la sesión"));
  if (!signature_) return fail(CoreError::write("no hay firma en la sesión"));

  if (signature_->size() >= kMaxSignatureBytes) {
    return fail(cms_encode_error("signature", "la firma ocupa 256 MiB o más"));
  }
  const Bytes digest_algorithm = der::sequence({der::oid(kSha256)});
  // The two forms differ in their parameters: RSA carries an explicit NULL, while ECDSA with
  // SHA-256 leaves them out.
  const Bytes signature_algorithm = options_.is_ecdsa
                                        ? der::sequence({der::oid(kEcdsaWithSha256)})
                                        : der::sequence({der::oid(kRsaEncryption), der::null()});
  // Version 1 goes with naming the signer by issuer and serial number. The attributes are stored
  // under the tag 0xA0, but the signature was made over the form tagged 0x31, which a verifier
  // rebuilds before checking.
  const Bytes signer_info = der::sequence({
      der::small_integer(1),
      der::sequence({signer_.issuer_name, signer_.serial}),
      digest_algorithm,
      der::small_tlv(0xA0, *signed_attrs_),
      signature_algorithm,
      der::small_tlv(der::kOctetString, *signature_),
  });

  // The signer's certificate and its chain, each once: a chain that repeats
  // a certificate (the signer again, a CA stored twice) still signs.
  std::vector<Bytes> certificates{signer_.der};
  for (const auto& c : chain_) {
    // Certificates count as equal only when their whole DER matches.
    if (std::find(certificates.begin(), certificates.end(), c.der) == certificates.end()) {
      certificates.push_back(c.der);
    }
  }
  Bytes certificate_set = der::set_of(std::move(certificates));
  // Implicit tagging replaces just the tag byte; the length and contents written by set_of remain
  // valid.
  certificate_set[0] = 0xA0;  // [0] IMPLICIT SET OF

  // The encapsulated content info holds only its type and no data, which makes the signature
  // detached: the signed content is the PDF around the hole.
  const Bytes signed_data = der::sequence({
      der::small_integer(1),
      der::set_of({digest_algorithm}),
      der::sequence({der::oid(kIdData)}),
      certificate_set,
      der::set_of({signer_info}),
  });
  const Bytes content_info =
      der::sequence({der::oid(kIdSignedData), der::constructed(0xA0, {signed_data})});

  // Each byte takes two hex digits, so the default 16384 bytes fill 32768 digits. This is checked
  // before pdf_ is moved, so a CMS that is too large leaves the session as it was. The size
  // suggested in the message adds 1024 bytes of margin.
  const std::size_t reserved = contents_hex_len_ / 2;
  if (content_info.size() > reserved) {
    return fail(CoreError::invalid_argument(
        "el CMS ocupa " + std::to_string(content_info.size()) + " bytes y solo se reservaron " +
        std::to_string(reserved) +
        ": repite la firma con contents_size >= " + std::to_string(content_info.size() + 1024)));
  }
  Bytes out = std::move(pdf_);
  pdf_ = Bytes();
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The extra 1 skips "<". With the hole at 1000, a first byte of 0x30 puts "3" at 1001 and "0" at
  // 1002. Digits past the CMS keep their "0" as padding; the file's length and the digested bytes
  // do not change.
  for (std::size_t i = 0; i < content_info.size(); ++i) {
    out[contents_offset_ + 1 + 2 * i] = static_cast<std::uint8_t>(kHex[content_info[i] >> 4]);
    out[contents_offset_ + 2 + 2 * i] = static_cast<std::uint8_t>(kHex[content_info[i] & 0xF]);
  }
  // From here tbs(), set_signature() and finish() all refuse, as the PDF has left the session.
  phase_ = SessionPhase::Finished;
  return out;
}

}  // namespace zv::pades

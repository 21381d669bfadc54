/*
 * Turns plain values into the texts and the button state of the signing window, keeping nothing
 * between calls. Fixed wording is looked up by catalog key, and names taken from a path are made
 * valid UTF-8 before they are joined into text. The result text takes the identity and the expiry
 * as arguments, so the caller works those out first. A signer failure becomes one sentence chosen
 * by its kind, and document failures borrow the wording shared with the other views.
 */
#include "zvlogic/view/cert_sign.h"

#include "zvcore/utf8.h"
#include "zvlogic/i18n.h"
#include "zvlogic/view/error_text.h"

namespace zv::cert_sign {
namespace {

// A file name is only bytes on some systems; decoding and encoding again replaces what is not
// valid UTF-8, so the text can be shown.
std::string lossy(const std::string& s) {
  return utf8::encode(utf8::decode(s));
}

std::string tr(std::string_view key) {
  return std::string(i18n::tr(key));
}

}  // namespace

std::string row_subtitle(const std::optional<std::filesystem::path>& path,
                         std::string_view none_key) {
  if (!path) return tr(none_key);
  return lossy(path->filename().native());
}

bool can_sign(bool busy, bool has_pdf, bool has_certificate, bool has_passphrase) {
  return !busy && has_pdf && has_certificate && has_passphrase;
}

std::string suggested_signed_name(const std::filesystem::path& pdf) {
  // Only the last extension goes: "report.v2.pdf" keeps "report.v2". A name that is just ".pdf"
  // counts as all stem and keeps its dot.
  return lossy(pdf.filename().stem().native()) + tr("suffix.signed") + ".pdf";
}

std::string identity_label(std::string_view subject, std::string_view issuer) {
  const std::string holder = subject.empty() ? tr("certSign.unknownSubject") : std::string(subject);
  // A certificate that names no issuer has nothing to say in parentheses.
  if (issuer.empty()) return holder;
  return i18n::fill_placeholders(i18n::tr("certSign.identityLabel"), {holder, issuer});
}

bool expired(std::uint64_t not_after, std::uint64_t now) {
  // The comparison is strict, so a certificate whose last second is now still counts as valid.
  return not_after < now;
}

std::string result_text(std::string_view saved_name, std::string_view identity,
                        bool certificate_expired) {
  std::string text = i18n::fill_placeholders(i18n::tr("certSign.success"), {saved_name});
  text += '\n';
  text += i18n::fill_placeholders(i18n::tr("certSign.signedWith"), {identity});
  if (certificate_expired) {
    text += '\n';
    text += tr("certSign.expiredWarning");
  }
  return text;
}

std::string signing_error_message(const signer::CertSignError& error) {
  using Kind = signer::CertSignError::Kind;
  switch (error.kind) {
    case Kind::BadPassphrase:
      return tr("certSign.error.badPassphrase");
    case Kind::NoIdentityInFile:
      return tr("certSign.error.noIdentityInFile");
    case Kind::UnsupportedKeyType:
      return tr("certSign.error.unsupportedKeyType");
    case Kind::KeyTooLarge:
      return tr("certSign.error.keyTooLarge");
    case Kind::ImportFailed:
      return tr("certSign.error.importFailed");
    case Kind::SignatureMismatch:
      return tr("certSign.error.signatureMismatch");
    case Kind::KeyTooShort:
      return tr("certSign.error.keyTooShort");
    case Kind::SigningFailed:
      return tr("certSign.error.signingFailed");
    case Kind::ChainTooLarge:
      return tr("certSign.error.chainTooLarge");
    case Kind::Document:
      // No password can be given here: the PDF has to be unlocked first.
      if (error.document_kind == CoreErrorKind::Encrypted ||
          error.document_kind == CoreErrorKind::WrongPassword) {
        return tr("engine.error.protectedFile");
      }
      return std::string(tools_panel::engine_error_text(error.document_kind));
    // Message has no sentence of its own and ends in the general one. Without a default label, a
    // compiler that checks enum switches can point out a kind added later.
    case Kind::Message:
      break;
  }
  return tr("certSign.error.unknown");
}

}  // namespace zv::cert_sign

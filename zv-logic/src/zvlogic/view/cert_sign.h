// What the certificate-signing window shows, decided without widgets: the
// rows' subtitles, when the sign button may be pressed, the suggested name
// of the signed copy, the identity's label, the result text and the text of
// each signer error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zvlogic/signer.h"

namespace zv::cert_sign {

// The path's last component (invalid UTF-8 replaced; empty when it has
// none), or the translation of `none_key` without a path.
std::string row_subtitle(const std::optional<std::filesystem::path>& path,
                         std::string_view none_key);

// The sign button is usable only when idle with both files and a passphrase.
bool can_sign(bool busy, bool has_pdf, bool has_certificate, bool has_passphrase);

// The PDF's stem (file name without its last extension; empty without a
// name), the translated "suffix.signed", then ".pdf".
std::string suggested_signed_name(const std::filesystem::path& pdf);

// "certSign.identityLabel" with the subject (or "certSign.unknownSubject"
// when the certificate names none) and the issuer, left out when empty.
std::string identity_label(std::string_view subject, std::string_view issuer);

// Whether the certificate's end of validity lies before now (both seconds
// since 1970).
bool expired(std::uint64_t not_after, std::uint64_t now);

// The success lines: the saved file, the identity, and the expiry warning
// last when the certificate has expired.
std::string result_text(std::string_view saved_name, std::string_view identity,
                        bool certificate_expired);

// The text shown for a signer failure.
std::string signing_error_message(const signer::CertSignError& error);

}  // namespace zv::cert_sign

// Certificate names for display.
#include <string>
#include <vector>

#include "zvcore/pades/der.h"
#include "zvcore/utf8.h"
#include "zvlogic/signer.h"

namespace zv::signer {
namespace {

// Turns the DER of an X.509 name into one line of text for display. render_name has read_name
// split the bytes into relative names and their attributes, then returns the first common name
// whose text is valid for its string type. When there is none, it writes out all the attributes in
// the style of RFC 4514, through attribute_text and escaped. The parsed attributes hold spans into
// the caller's bytes, so they must not outlive them.
struct Attribute {
  std::string oid;
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> value;  // contents
  std::span<const std::uint8_t> value_der;
};

constexpr std::string_view kCommonName = "2.5.4.3";

struct ShortName {
  std::string_view oid;
  std::string_view name;
};
constexpr ShortName kShortNames[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "TITLE"},
    {"2.5.4.42", "GIVENNAME"},
    {"1.2.840.113549.1.9.1", "EMAIL"},
    {"0.9.2342.19200300.100.1.1", "UID"},
    {"0.9.2342.19200300.100.1.25", "DC"},
};

constexpr std::uint8_t kTeletexString = 0x14;
constexpr std::uint8_t kIa5String = 0x16;

// One malformed element at any level rejects the whole name, and render_name then returns an empty
// string.
std::optional<std::vector<std::vector<Attribute>>> read_name(std::span<const std::uint8_t> der) {
  auto name = der::expect(der, der::kSequence);
  if (!name) return std::nullopt;
  std::vector<std::vector<Attribute>> rdns;
  auto rest = name->contents;
  while (!rest.empty()) {
    auto rdn = der::expect(rest, der::kSet);
    if (!rdn) return std::nullopt;
    std::vector<Attribute> attributes;
    auto items = rdn->contents;
    while (!items.empty()) {
      auto pair = der::expect(items, der::kSequence);
      if (!pair) return std::nullopt;
      auto inner = pair->contents;
      // The type is taken first and the value next, both from the same advancing view, so these
      // two lines cannot be swapped.
      auto type = der::expect(inner, der::kOid);
      auto value = der::read(inner);
      if (!type || !value) return std::nullopt;
      auto oid = der::oid_text(type->contents);
      if (!oid) return std::nullopt;
      attributes.push_back({*oid, value->tag, value->contents, value->whole});
    }
    rdns.push_back(std::move(attributes));
  }
  return rdns;
}

// Tests for the PrintableString alphabet. A common name tagged that way but holding "a@b" fails,
// and render_name falls back to the full form, "CN=a@b".
bool printable(std::span<const std::uint8_t> value) {
  static constexpr std::string_view kExtra = " '()+,-./:=?";
  for (std::uint8_t c : value) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    kExtra.find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::string as_text(std::span<const std::uint8_t> value) {
  return std::string(value.begin(), value.end());
}

std::string escaped(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // A leading # would announce a hex value, the form attribute_text uses for undecoded ones.
    if (i == 0 && c == '#') {
      out += "\\#";
    } else if (c == ' ' && (i == 0 || i + 1 == value.size())) {
      out += "\\ ";
    } else if (std::string_view("\"+,;<>\\").find(static_cast<char>(c)) != std::string_view::npos) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      // Control characters are written as two hex digits, so a line feed shows as \0a and cannot
      // break the line.
      out += '\\';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string attribute_text(const Attribute& a) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool text_type = a.tag == der::kUtf8String || a.tag == der::kPrintableString ||
                         a.tag == kTeletexString || a.tag == kIa5String;
  for (const auto& s : kShortNames) {
    if (s.oid == a.oid && text_type) return std::string(s.name) + "=" + escaped(as_text(a.value));
  }
  std::string out = a.oid + "=#";
  for (std::uint8_t b : a.value_der) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace

std::string render_name(std::span<const std::uint8_t> name_der) {
  auto rdns = read_name(name_der);
  if (!rdns || rdns->empty()) return {};
  for (const auto& rdn : *rdns) {
    for (const auto& a : rdn) {
      if (a.oid != kCommonName) continue;
      if (a.tag == der::kPrintableString && printable(a.value)) return as_text(a.value);
      if (a.tag == der::kUtf8String && utf8::is_valid(as_text(a.value))) return as_text(a.value);
    }
  }
  std::string out;
  // Relative names are written last to first, as RFC 4514 asks: a stored C=ES, O=X reads
  // "O=X,C=ES". Attributes within one relative name keep their order, joined by +.
  for (auto rdn = rdns->rbegin(); rdn != rdns->rend(); ++rdn) {
    if (!out.empty()) out += ',';
    for (std::size_t i = 0; i < rdn->size(); ++i) {
      if (i > 0) out += '+';
      out += attribute_text((*rdn)[i]);
    }
  }
  return out;
}

}  // namespace zv::signer

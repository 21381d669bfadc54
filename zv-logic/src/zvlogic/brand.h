// The product's public identity, read once from the embedded brand.json.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zv::brand {

struct Brand {
  std::string display_name;
  std::string privacy_policy;
  std::string terms_of_service;
  std::string support;
  std::string publisher_display_name;
};

// The shared record; the first call parses the embedded document. An invalid
// document is a broken build: the program stops with "brand.json válido".
const Brand& load();

// The privacy policy URL cut before the first "/" after "://" (scheme and
// host, the site's address).
std::string display_url(const Brand& brand);

// Reads a brand.json text. Members other than the five read ones are skipped;
// a missing, repeated or mistyped read member is an error.
std::expected<Brand, std::string> parse(std::string_view json);

}  // namespace zv::brand

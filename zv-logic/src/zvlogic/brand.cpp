/*
 * Parses the brand document into a Brand and keeps one shared copy for the whole program. parse
 * lets the JSON library build the tree while a callback follows the nesting to catch repeated
 * members, then checks the parent objects and finally copies the five strings. load runs it once
 * on the embedded bytes and aborts on an error, whereas parse itself hands the error back as text.
 */
#include "zvlogic/brand.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace zv::embedded {
extern const unsigned char brand_json[];
// The length travels beside the bytes, so the embedded text needs no terminating zero.
extern const std::size_t brand_json_size;
}  // namespace zv::embedded

namespace zv::brand {
namespace {

using nlohmann::json;

// Paths of the members the record is built from; a second occurrence of one
// of them is refused, repeats elsewhere are none of our business.
const std::set<std::string> kReadPaths = {
    "/displayName",
    "/legalUrls",
    "/legalUrls/privacyPolicy",
    "/legalUrls/termsOfService",
    "/legalUrls/support",
    "/identity",
    "/identity/windows",
    "/identity/windows/publisherDisplayName",
};

// Checks presence before calling at, which throws on a missing member; parse calls this outside
// its try block.
std::expected<std::string, std::string> string_at(const json& root, const json::json_pointer& p) {
  if (!root.contains(p)) return std::unexpected("falta el miembro " + p.to_string());
  const json& v = root.at(p);
  if (!v.is_string()) return std::unexpected("el miembro " + p.to_string() + " no es texto");
  return v.get<std::string>();
}

}  // namespace

std::expected<Brand, std::string> parse(std::string_view text) {
  struct Frame {
    std::string path;
    bool array = false;
  };
  std::vector<Frame> stack;
  // The last key read; it names the object or array that opens right after it.
  std::string pending_key;
  std::set<std::string> seen;
  std::string duplicate;

  auto child_path = [&](const std::string& name) {
    return (stack.empty() ? std::string() : stack.back().path) + "/" + name;
  };
  // Repeats have to be caught during parsing, since the finished tree holds one value per key. A
  // second "displayName" at the top level makes insert fail for "/displayName", and that path is
  // kept as the first duplicate found.
  json::parser_callback_t track = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::key: {
        pending_key = parsed.get<std::string>();
        const std::string path = child_path(pending_key);
        if (kReadPaths.contains(path) && !seen.insert(path).second && duplicate.empty()) {
          duplicate = path;
        }
        break;
      }
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        // Array elements have no key of their own, so they get "[]" in the path instead of a stale
        // pending_key. An object inside an array under "legalUrls" thus has members like
        // "/legalUrls/[]/support", which match no read path.
        const bool in_array = !stack.empty() && stack.back().array;
        std::string path =
            stack.empty() ? std::string() : child_path(in_array ? "[]" : pending_key);
        stack.push_back({std::move(path), event == json::parse_event_t::array_start});
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case json::parse_event_t::value:
        break;
    }
    // Returning false would make the parser drop the element from the tree.
    return true;
  };

  json root;
  try {
    root = json::parse(text.begin(), text.end(), track);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!duplicate.empty()) return std::unexpected("miembro repetido " + duplicate);
  if (!root.is_object()) return std::unexpected("el documento no es un objeto");
  // Outer objects are checked before inner ones, so a mistyped "/identity" is reported itself and
  // not as a missing "/identity/windows".
  for (const char* object : {"/legalUrls", "/identity", "/identity/windows"}) {
    json::json_pointer p(object);
    if (!root.contains(p)) return std::unexpected("falta el miembro " + p.to_string());
    if (!root.at(p).is_object()) {
      return std::unexpected("el miembro " + p.to_string() + " no es un objeto");
    }
  }

  Brand brand;
  struct Field {
    const char* pointer;
    std::string Brand::*member;
  };
  // A further member needs a row here, a field in Brand and its path in kReadPaths, or its repeats
  // would go unnoticed.
  const Field fields[] = {
      {"/displayName", &Brand::display_name},
      {"/legalUrls/privacyPolicy", &Brand::privacy_policy},
      {"/legalUrls/termsOfService", &Brand::terms_of_service},
      {"/legalUrls/support", &Brand::support},
      {"/identity/windows/publisherDisplayName", &Brand::publisher_display_name},
  };
  for (const auto& field : fields) {
    auto value = string_at(root, json::json_pointer(field.pointer));
    if (!value) return std::unexpected(value.error());
    brand.*field.member = std::move(*value);
  }
  return brand;
}

const Brand& load() {
  // A static local is initialised once even when several threads call load together, and the
  // returned reference stays valid until the program ends.
  static const Brand brand = [] {
    auto parsed = parse(std::string_view(reinterpret_cast<const char*>(embedded::brand_json),
                                         embedded::brand_json_size));
    if (!parsed) {
      std::fprintf(stderr, "brand.json válido: %s\n", parsed.error().c_str());
      std::abort();
    }
    return std::move(*parsed);
  }();
  return brand;
}

std::string display_url(const Brand& brand) {
  std::string_view url = brand.privacy_policy;
  std::size_t from = 0;
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    from = scheme + 3;
  }
  const std::size_t slash = url.find('/', from);
  return std::string(slash == std::string_view::npos ? url : url.substr(0, slash));
}

}  // namespace zv::brand

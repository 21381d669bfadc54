// The operating system's random source, for key material. A failure is
// reported, never papered over with weaker randomness.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace zv::os_random {

// Fills out with random bytes from getrandom(2), or /dev/urandom where the
// call is missing; the error is the system's text.
std::expected<void, std::string> fill(std::span<std::uint8_t> out);

// Tests replace the source to see how callers handle a failing one; nullptr
// restores the system's.
using Source = std::expected<void, std::string> (*)(std::span<std::uint8_t>);
void set_source_for_testing(Source source);

}  // namespace zv::os_random

// The fixed choices of the tool pages' drop-downs and what an index past
// their end reads as (GTK's "no selection" is the largest index).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <glib.h>

namespace zv::tools_panel {

inline constexpr std::array<std::int32_t, 6> kRotateAngles = {-270, -180, -90, 90, 180, 270};
inline constexpr guint kRotateDefault = 3;  // 90°
// Any index wraps around the six angles.
std::int32_t rotate_angle(guint index);

inline constexpr std::array<std::uint32_t, 5> kDpiChoices = {72, 100, 150, 200, 300};
inline constexpr guint kDpiDefault = 2;
// Past the end: 150.
std::uint32_t dpi_choice(guint index);

inline constexpr std::array<std::uint32_t, 4> kNUpChoices = {2, 4, 6, 9};
// Past the end: 2.
std::uint32_t n_up_choice(guint index);

// Index 0 is the first page's size; 1 to 6 these ids.
inline constexpr std::array<std::string_view, 6> kScaleTargetIds = {"a4", "letter", "legal",
                                                                    "a3", "a5",     "tabloid"};
std::optional<std::string_view> scale_target(guint index);

// The split-by-size slider's megabytes: rounded half away from zero and
// kept to an unsigned 32-bit number (NaN gives 0). Decimal: each one is
// 1,000,000 bytes.
std::uint32_t split_megabytes(double slider_value);
inline constexpr std::uint64_t kBytesPerMegabyte = 1'000'000;
std::uint64_t megabyte_limit(std::uint32_t megabytes);
// The export resolution: the spin button's value kept to an unsigned 32-bit
// number, its fraction dropped (NaN gives 0).
std::uint32_t export_dpi(double spin_value);

}  // namespace zv::tools_panel

// What a main window shows and enables, and the small rules of opening a
// file, without widgets.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zv::window_rules {

// What the title rules read of one document.
struct DocumentFacts {
  std::string display_name;
  std::optional<std::filesystem::path> path;
  bool saved = true;
  std::size_t current = 0;  // the history's current index
  std::size_t entries = 1;  // the history's entry count
};

// "• " + the display name while unsaved, the display name otherwise.
std::string marked_name(const DocumentFacts& doc);

struct Titles {
  std::string header_title;
  std::string header_subtitle;
  std::string window_title;
};
// With a selected document, its titles; without one, the brand's name alone.
Titles titles(const DocumentFacts* selected, std::string_view brand_name);

// The whole path as displayed, or "" without one: the tab's tooltip.
std::string path_text(const std::optional<std::filesystem::path>& path);

struct ActionStates {
  bool save = false;  // save, save-as and print
  bool undo = false;
  bool redo = false;
};
ActionStates action_states(const DocumentFacts* selected);

// Paths compared component by component, where repeated separators, "."
// components after the first and a trailing separator do not count.
bool same_path_lexically(const std::filesystem::path& a, const std::filesystem::path& b);

// The last component when it is a normal file name, as text with invalid
// UTF-8 replaced; "" for a root or a path ending in "..".
std::string display_name_of(const std::filesystem::path& path);

// "[tiempo] " + label + ": " + whole milliseconds + " ms\n".
std::string timing_line(std::string_view label, std::chrono::nanoseconds since_start);

}  // namespace zv::window_rules

// What the update dialog shows and opens, without widgets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zvlogic/update_check.h"

namespace zv::updates {

struct DialogResponse {
  std::string id;  // "close", "notes", "download"
  std::string label;
  bool suggested = false;
};

struct DialogModel {
  std::string heading;
  std::string body;
  std::vector<DialogResponse> responses;  // in order; "close" is default and close
};

DialogModel dialog_model(const update_check::UpdateFeed& feed, update_check::InstallKind kind);

// The link a response opens, if any.
std::optional<std::string> response_link(const update_check::UpdateFeed& feed,
                                         update_check::InstallKind kind, const std::string& id);

// The check row's subtitle after a check (none: the check failed).
std::string newer_text(const std::string& version);

}  // namespace zv::updates

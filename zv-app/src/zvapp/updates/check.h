// The desktop's update check without widgets: the HTTPS request on a worker
// thread, the state file "updates" in the configuration folder, and the
// outcome of one check.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "zvlogic/task.h"
#include "zvlogic/update_check.h"

namespace zv::updates {

using update_check::InstallKind;
using update_check::UpdateFeed;
using update_check::UpdateState;

struct Newer {
  UpdateFeed feed;
};
struct UpToDate {};
struct Failed {};  // the reason went to standard error
using UpdateCheck = std::variant<Newer, UpToDate, Failed>;

// How the feed is fetched. The defaults are the program's; tests point it
// at a local server with their own certificate authority and a short limit.
struct FeedRequest {
  std::string url;                           // https only, redirects too
  std::optional<std::string> ca_file;        // none: the client's own roots
  std::chrono::milliseconds timeout{15000};  // the whole request
  std::size_t max_body = 256 * 1024;
};

inline constexpr const char* kUserAgent = "Zorvia-Linux";

// "https://" + the update server + "/linux/latest.json", and the rest of
// the defaults.
FeedRequest default_request();
// "https://" + the update domain + "/": the download link of manual copies
// when the feed names none.
std::string fallback_download_url();

// Once, on the main thread, before the first request.
void init_http();

// The worker's body: one GET, then the feed or the client's error text.
std::expected<UpdateFeed, std::string> check_for_update_job(const FeedRequest& request);

// The state file, or the empty state when there is none or it cannot be read.
UpdateState load_state();
// Written when there is a configuration folder; a failure goes to standard
// error and the program goes on.
void save_state(const UpdateState& state);

// Computed once, on first use.
InstallKind install_kind();

// The latest newer feed this process found (main thread only).
const std::optional<UpdateFeed>& last_found_update();

// One check: the request on a worker, last_check stored whatever the outcome,
// a failure reported on standard error, a newer feed remembered.
task::Task<UpdateCheck> check_for_update(FeedRequest request = default_request());

namespace detail {
// The state file's path below the configuration folder, if there is one.
std::optional<std::filesystem::path> state_path();
std::int64_t now_seconds();
}  // namespace detail

}  // namespace zv::updates

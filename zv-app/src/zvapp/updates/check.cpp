/*
 * Fetches the update feed over HTTPS and turns it into one of three outcomes. check_for_update
 * runs on the main thread: it hands the blocking request to a worker, waits, stamps the state
 * file, and compares the feed's version with the running one. A newer feed also goes into a slot
 * in the shared context, which the preferences page reads later.
 */
#include "zvapp/updates/check.h"

#include <curl/curl.h>
#include <glib.h>

#include <cstdio>
#include <mutex>

#include "zvapp/context/context.h"
#include "zvcore/utf8.h"
#include "zvlogic/job.h"
#include "zvlogic/storage.h"

#ifndef ZV_UPDATE_HOST
#error "ZV_UPDATE_HOST must name the update server"
#endif

namespace zv::updates {
namespace {

struct Body {
  std::string text;
  std::size_t cap;
  bool too_big = false;
};

// Refusing the bytes past the cap ends the transfer: a size limit alone does
// not stop a body sent without a length.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // With the default cap of 262144 bytes, 262000 held and 200 arriving, the sum 262200 is over and
  // the piece is refused; a piece of 144 would still fit. Returning 0 for a non-empty piece makes
  // libcurl abort with a write error.
  if (body->text.size() + n > body->cap) {
    body->too_big = true;
    return 0;
  }
  body->text.append(data, n);
  return n;
}

std::optional<UpdateFeed>& found() {
  return context::context().found_update;
}

}  // namespace

FeedRequest default_request() {
  FeedRequest r;
  r.url = std::string("https://") + ZV_UPDATE_HOST + "/linux/latest.json";
  return r;
}

std::string fallback_download_url() {
  return "https://" + std::string(update_check::update_domain()) + "/";
}

void init_http() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });  // never cleaned up
}

std::expected<UpdateFeed, std::string> check_for_update_job(const FeedRequest& request) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(std::string("no se pudo iniciar libcurl"));
  // libcurl writes here during the transfer, so the buffer must live until the handle is cleaned
  // up. Zeroed, it reads as "no message" when libcurl leaves it alone.
  char error[CURL_ERROR_SIZE] = {};
  Body body{{}, request.max_body};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // An HTTP status of 400 or more becomes an error code, so an error page never reaches the
  // parser.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // a worker thread
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (request.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file->c_str());
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Tested before the result code: the refused write also sets a code, and its general text would
  // hide the real reason. The default cap reads as 256 KiB.
  if (body.too_big) {
    return std::unexpected("la respuesta pasa de " + std::to_string(request.max_body / 1024) +
                           " KiB");
  }
  if (code != CURLE_OK) {
    return std::unexpected(std::string(error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
  if (!utf8::is_valid(body.text)) return std::unexpected(std::string("la respuesta no es UTF-8"));
  return update_check::parse_feed(body.text);
}

namespace detail {

std::optional<std::filesystem::path> state_path() {
  auto dir = storage::config_dir();
  if (!dir) return std::nullopt;
  return *dir / "updates";
}

std::int64_t now_seconds() {
  return g_get_real_time() / 1000000;
}

}  // namespace detail

UpdateState load_state() {
  const auto path = detail::state_path();
  if (!path) return {};
  return update_check::read_state_file(*path);
}

void save_state(const UpdateState& state) {
  const auto path = detail::state_path();
  if (!path) return;
  if (auto saved = update_check::save_state(state, *path); !saved) {
    std::fprintf(stderr, "zorvia: no se pudo guardar el estado de las actualizaciones: %s\n",
                 saved.error().message.c_str());
  }
}

InstallKind install_kind() {
  static const InstallKind kind = update_check::detect_install_kind();
  return kind;
}

const std::optional<UpdateFeed>& last_found_update() {
  return found();
}

task::Task<UpdateCheck> check_for_update(FeedRequest request) {
  init_http();
  // The closure owns the request, so the worker reads nothing from this coroutine's frame.
  auto job = task::run_job<UpdateFeed>(
      [request = std::move(request)] { return check_for_update_job(request); },
      "hilo de comprobación");
  task::JobResult<UpdateFeed> result = co_await std::move(job);
  // Loaded after the wait, so a change made meanwhile, such as the automatic switch, is kept. It
  // is saved before the result is looked at, so failed checks are stamped too.
  UpdateState state = load_state();
  state.last_check = detail::now_seconds();
  save_state(state);
  if (!result) {
    // Without a network this happens at every start: a line for the debug
    // log, not for the terminal.
    g_debug("no se pudo comprobar si hay versión nueva: %s", result.error().c_str());
    co_return Failed{};
  }
  if (update_check::compare_versions(result->version, update_check::running_version()) ==
      std::strong_ordering::greater) {
    // Copied into the shared slot first, because the next line moves the feed out of the result.
    // An equal or older version leaves the slot as it was.
    found() = *result;
    co_return Newer{std::move(*result)};
  }
  co_return UpToDate{};
}

}  // namespace zv::updates

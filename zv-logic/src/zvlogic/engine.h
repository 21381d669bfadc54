// The engine: one long-lived thread, "zv-motor", that owns every document the
// desktop has open in PDFium. Everything the document view wants from PDFium
// travels to it as a job and comes back as a reply on a one-slot channel.
//
// Jobs wait in two queues under one mutex; the thread runs one job at a time
// outside the lock, a High job always before any Low job, each queue in
// submission order. A job that fails unexpectedly is dropped and its reply
// channel closes. After shutdown no job starts and every queued or new
// request resolves with the closed outcome.
//
// Using a request from a main-loop task (see task.h):
//
//   task::Task<void> show(engine::EngineHandle engine, Snapshot bytes) {
//     auto rx = engine::open_document(engine, bytes, std::nullopt);
//     Result<engine::OpenedDocument> opened = co_await engine::open_document_reply(std::move(rx));
//     ...  // resumed on the main context, never on the engine thread
//   }
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "zvcore/error.h"
#include "zvcore/pdfium/document.h"
#include "zvcore/pdfium/page_text.h"
#include "zvcore/pdfium/render.h"
#include "zvcore/secret.h"
#include "zvlogic/task.h"

namespace zv::engine {

// 0 is never handed out.
using DocumentId = std::uint64_t;

enum class JobPriority : std::uint8_t { High = 0, Low = 1 };

// The documents open in PDFium, owned by the engine thread alone.
using DocumentMap = std::unordered_map<DocumentId, pdfium::PdfiumDocument>;

// One unit of engine work; running it consumes it. Destroying it unrun
// releases what it captured, which closes its request's reply channel.
using EngineJob = std::move_only_function<void(DocumentMap&)>;

struct EngineShared {
  std::mutex mutex;
  std::condition_variable wake;  // work arrived, or the engine closed
  std::deque<EngineJob> high;
  std::deque<EngineJob> low;
  bool closed = false;
};

// What callers hold; copies share the one engine and its id counter.
struct EngineHandle {
  std::shared_ptr<EngineShared> shared;
  std::shared_ptr<std::atomic<std::uint64_t>> next_id;
};

inline constexpr std::size_t kStackSize = 64u << 20;
inline constexpr const char* kThreadName = "zv-motor";

// Starts the engine thread (64 MiB stack, detached at once). A failure to
// create it ends the program with "no se pudo arrancar el hilo del motor".
EngineHandle start();

// Queues a job, or destroys it at once when the engine has closed.
void submit(EngineShared& shared, JobPriority priority, EngineJob job);

// Closes the engine: drops every queued job (their requesters get the closed
// outcome) and wakes the thread, which finishes the job it is running, drops
// every open document and ends. Does not wait for it.
void shutdown(const EngineHandle& engine);

// Queues the close of a document; no reply. An id that is not open is
// ignored.
void close_document(const EngineHandle& engine, DocumentId id);
void do_close(DocumentMap& documents, DocumentId id);

// The engine thread's body.
void worker_loop(std::shared_ptr<EngineShared> shared);

// ---- requests and replies ----

// Set by a requester that no longer wants a render or search; the engine
// looks at it once, when the job starts.
using CancelFlag = task::CancelFlag;

using PageSize = pdfium::PageSize;
using OutlineItem = pdfium::OutlineItem;
using TileRect = pdfium::TileRect;
using RenderedPage = pdfium::RenderedPage;
using PageChar = pdfium::PageChar;
using PageText = pdfium::PageText;
using PageLink = pdfium::PageLink;
using SearchHit = pdfium::SearchHit;

// The reply of open and reload.
struct OpenedDocument {
  DocumentId id = 0;
  std::uint32_t page_count = 0;
  std::vector<PageSize> page_sizes;  // points, in page order
  std::vector<OutlineItem> outline;
};

// The requester no longer wanted the result, or the engine went away first.
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};

using OpenReply = Result<OpenedDocument>;
using RenderReply = std::variant<RenderedPage, CoreError, Cancelled>;
using TextReply = Result<PageText>;
using LinksReply = Result<std::vector<PageLink>>;
using SearchReply = std::variant<std::vector<SearchHit>, CoreError, Cancelled>;

// The text of the error that stands for a closed engine.
inline constexpr const char* kClosedMessage = "el hilo del motor se ha cerrado";
CoreError closed_error();
// "documento " + id + " no abierto en el motor"
CoreError not_open_error(DocumentId id);

// Each request queues its job and returns the receiving end of its reply.
// Page indices are 0-based; a scale is pixels of the page image per point.
task::Receiver<OpenReply> open_document(const EngineHandle& engine,
                                        std::shared_ptr<const Bytes> bytes,
                                        std::optional<SecretString> password);
task::Receiver<OpenReply> reload_document(const EngineHandle& engine, DocumentId id,
                                          std::shared_ptr<const Bytes> bytes,
                                          std::optional<SecretString> password);
task::Receiver<RenderReply> render_page(const EngineHandle& engine, DocumentId id,
                                        std::uint32_t page, std::optional<TileRect> tile,
                                        JobPriority priority, float scale, CancelFlag cancel);
task::Receiver<TextReply> page_text(const EngineHandle& engine, DocumentId id, std::uint32_t page);
task::Receiver<LinksReply> page_links(const EngineHandle& engine, DocumentId id,
                                      std::uint32_t page);
task::Receiver<SearchReply> search(const EngineHandle& engine, DocumentId id, std::uint32_t page,
                                   std::string query, bool match_case, CancelFlag cancel);

// For printing: blocks the calling thread (not a main-loop task) until the
// whole page is rendered.
Result<RenderedPage> render_page_blocking(const EngineHandle& engine, DocumentId id,
                                          std::uint32_t page, float scale);

// The awaits: co_await gives the reply, or the fixed outcome of a channel
// that closed without one (the closed error, or cancelled).
task::ReceiveOr<OpenReply> open_document_reply(task::Receiver<OpenReply> rx);
task::ReceiveOr<OpenReply> reload_document_reply(task::Receiver<OpenReply> rx);
task::ReceiveOr<RenderReply> render_page_reply(task::Receiver<RenderReply> rx);
task::ReceiveOr<TextReply> page_text_reply(task::Receiver<TextReply> rx);
task::ReceiveOr<LinksReply> page_links_reply(task::Receiver<LinksReply> rx);
task::ReceiveOr<SearchReply> search_reply(task::Receiver<SearchReply> rx);

// The jobs' work on the engine thread, callable directly with a map.
OpenReply do_open(DocumentMap& documents, DocumentId id, std::shared_ptr<const Bytes> bytes,
                  std::optional<SecretString> password);
// As do_open, replacing the document open under id only when the new bytes
// open; a failed reload leaves the old document in place. An id that is not
// open is refused.
OpenReply do_reload(DocumentMap& documents, DocumentId id, std::shared_ptr<const Bytes> bytes,
                    std::optional<SecretString> password);
RenderReply do_render(DocumentMap& documents, DocumentId id, std::uint32_t page,
                      std::optional<TileRect> tile, float scale, const CancelFlag& cancel);
Result<RenderedPage> do_render_blocking(DocumentMap& documents, DocumentId id, std::uint32_t page,
                                        float scale);
TextReply do_page_text(DocumentMap& documents, DocumentId id, std::uint32_t page);
LinksReply do_page_links(DocumentMap& documents, DocumentId id, std::uint32_t page);
SearchReply do_search(DocumentMap& documents, DocumentId id, std::uint32_t page,
                      const std::string& query, bool match_case, const CancelFlag& cancel);

}  // namespace zv::engine

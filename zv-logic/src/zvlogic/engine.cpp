#include "zvlogic/engine.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "zvcore/pdfium/library.h"

namespace zv::engine {
namespace {

void* thread_main(void* arg) {
  std::unique_ptr<std::shared_ptr<EngineShared>> shared(
      static_cast<std::shared_ptr<EngineShared>*>(arg));
  worker_loop(std::move(*shared));
  return nullptr;
}

// The engine thread is never joined, so at process exit it may be in the
// middle of a renderer call (closing its documents after shutdown, or a
// render) while the exit handlers tear down the renderer's own libraries.
// From the first exit handler on nobody may call into the renderer: this one
// takes the renderer lock, waiting at most for the call in progress, and
// never gives it back. Nothing may call into the renderer from a static
// destructor.
void stop_renderer_calls() {
  static std::atomic<bool> stopped{false};
  if (!stopped.exchange(true)) pdfium::library_lock().lock();
}

// Exit handlers run in reverse order of registration, and a library's
// static destructors are registered when it is loaded. Registering at start
// covers what was loaded before; registering again at shutdown, when the
// renderer has long been loaded, puts the handler ahead of its destructors.
void guard_exit() {
  std::atexit(stop_renderer_calls);
}

[[noreturn]] void cannot_start(int error) {
  std::fprintf(stderr, "no se pudo arrancar el hilo del motor: %s\n", std::strerror(error));
  std::abort();
}

// Runs one job; nothing it throws ends the thread. The job is destroyed by
// the caller afterwards, which closes its reply channel if it never sent.
void run_guarded(EngineJob& job, DocumentMap& documents) {
  try {
    job(documents);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvia: un trabajo del motor falló: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zorvia: un trabajo del motor falló\n");
  }
}

// Documents a reload replaced, closed on the engine thread once no urgent
// job waits: the renders of the new content come first.
thread_local std::vector<pdfium::PdfiumDocument> retired;

pdfium::PdfiumDocument* find(DocumentMap& documents, DocumentId id) {
  auto it = documents.find(id);
  return it == documents.end() ? nullptr : &it->second;
}

// Queues a job that computes a reply and sends it on a new channel.
template <class Reply, class Work>
task::Receiver<Reply> request(const EngineHandle& engine, JobPriority priority, Work work) {
  auto [tx, rx] = task::channel<Reply>();
  submit(*engine.shared, priority,
         [tx = std::move(tx), work = std::move(work)](DocumentMap& documents) mutable {
           tx.send(work(documents));
         });
  return std::move(rx);
}

OpenReply reload_into(DocumentMap& documents, DocumentId id, std::shared_ptr<const Bytes> bytes,
                      std::optional<SecretString> password,
                      std::optional<pdfium::PdfiumDocument>& replaced);

template <class T>
std::variant<T, CoreError, Cancelled> as_cancellable(Result<T> r) {
  if (r) return std::move(*r);
  return std::move(r.error());
}

}  // namespace

EngineHandle start() {
  guard_exit();
  EngineHandle engine{std::make_shared<EngineShared>(),
                      std::make_shared<std::atomic<std::uint64_t>>(1)};
  // std::thread cannot set the stack size.
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) cannot_start(rc);
  if (int rc = pthread_attr_setstacksize(&attr, kStackSize); rc != 0) cannot_start(rc);
  auto* arg = new std::shared_ptr<EngineShared>(engine.shared);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_main, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    cannot_start(rc);
  }
  pthread_setname_np(thread, kThreadName);
  // Nobody joins the thread: at process exit it is left running, so what it
  // may still touch lives in storage that is never destroyed.
  pthread_detach(thread);
  return engine;
}

void submit(EngineShared& shared, JobPriority priority, EngineJob job) {
  {
    std::lock_guard lock(shared.mutex);
    if (!shared.closed) {
      (priority == JobPriority::High ? shared.high : shared.low).push_back(std::move(job));
      shared.wake.notify_one();
      return;
    }
  }
  job = nullptr;  // destroyed outside the lock: its requester sees the closed outcome
}

void shutdown(const EngineHandle& engine) {
  guard_exit();
  EngineShared& shared = *engine.shared;
  std::deque<EngineJob> high, low;
  {
    std::lock_guard lock(shared.mutex);
    shared.closed = true;
    high.swap(shared.high);
    low.swap(shared.low);
    shared.wake.notify_all();
  }
  // Destroyed after the lock is released, so that nothing a job owns can
  // deadlock by submitting while it goes away; none of them can start now.
  while (!high.empty()) high.pop_front();
  while (!low.empty()) low.pop_front();
}

void close_document(const EngineHandle& engine, DocumentId id) {
  submit(*engine.shared, JobPriority::High,
         [id](DocumentMap& documents) { do_close(documents, id); });
}

void do_close(DocumentMap& documents, DocumentId id) {
  documents.erase(id);
}

void worker_loop(std::shared_ptr<EngineShared> shared) {
  DocumentMap documents;
  for (;;) {
    EngineJob job;
    {
      std::unique_lock lock(shared->mutex);
      for (;;) {
        if (shared->closed) {
          lock.unlock();
          retired.clear();
          documents.clear();  // closes each document in PDFium
          shared.reset();
          return;
        }
        if (!shared->high.empty()) {
          job = std::move(shared->high.front());
          shared->high.pop_front();
          break;
        }
        if (!retired.empty()) {
          lock.unlock();
          retired.clear();
          lock.lock();
          continue;
        }
        if (!shared->low.empty()) {
          job = std::move(shared->low.front());
          shared->low.pop_front();
          break;
        }
        shared->wake.wait(lock);
      }
    }
    run_guarded(job, documents);
  }
}

// ---- requests ----

CoreError closed_error() {
  return CoreError::invalid_argument(kClosedMessage);
}

CoreError not_open_error(DocumentId id) {
  return CoreError::invalid_argument("documento " + std::to_string(id) + " no abierto en el motor");
}

task::Receiver<OpenReply> open_document(const EngineHandle& engine,
                                        std::shared_ptr<const Bytes> bytes,
                                        std::optional<SecretString> password) {
  // The id is taken before anything is queued, so it is used up even when the
  // open fails.
  const DocumentId id = engine.next_id->fetch_add(1);
  return request<OpenReply>(engine, JobPriority::High,
                            [id, bytes = std::move(bytes),
                             password = std::move(password)](DocumentMap& documents) mutable {
                              return do_open(documents, id, std::move(bytes), std::move(password));
                            });
}

task::Receiver<OpenReply> reload_document(const EngineHandle& engine, DocumentId id,
                                          std::shared_ptr<const Bytes> bytes,
                                          std::optional<SecretString> password) {
  auto [tx, rx] = task::channel<OpenReply>();
  submit(*engine.shared, JobPriority::High,
         [tx = std::move(tx), id, bytes = std::move(bytes),
          password = std::move(password)](DocumentMap& documents) mutable {
           // The document the new one replaces closes once the reply is on
           // its way and the renders it asks for are done.
           std::optional<pdfium::PdfiumDocument> replaced;
           tx.send(reload_into(documents, id, std::move(bytes), std::move(password), replaced));
           if (replaced) retired.push_back(std::move(*replaced));
         });
  return std::move(rx);
}

task::Receiver<RenderReply> render_page(const EngineHandle& engine, DocumentId id,
                                        std::uint32_t page, std::optional<TileRect> tile,
                                        JobPriority priority, float scale, CancelFlag cancel) {
  return request<RenderReply>(engine, priority,
                              [=, cancel = std::move(cancel)](DocumentMap& documents) {
                                return do_render(documents, id, page, tile, scale, cancel);
                              });
}

Result<RenderedPage> render_page_blocking(const EngineHandle& engine, DocumentId id,
                                          std::uint32_t page, float scale) {
  auto rx = request<Result<RenderedPage>>(engine, JobPriority::High, [=](DocumentMap& documents) {
    return do_render_blocking(documents, id, page, scale);
  });
  std::optional<Result<RenderedPage>> reply = std::move(rx).wait();
  if (!reply) return fail(closed_error());
  return std::move(*reply);
}

task::Receiver<TextReply> page_text(const EngineHandle& engine, DocumentId id, std::uint32_t page) {
  return request<TextReply>(engine, JobPriority::High, [=](DocumentMap& documents) {
    return do_page_text(documents, id, page);
  });
}

task::Receiver<LinksReply> page_links(const EngineHandle& engine, DocumentId id,
                                      std::uint32_t page) {
  return request<LinksReply>(engine, JobPriority::High, [=](DocumentMap& documents) {
    return do_page_links(documents, id, page);
  });
}

task::Receiver<SearchReply> search(const EngineHandle& engine, DocumentId id, std::uint32_t page,
                                   std::string query, bool match_case, CancelFlag cancel) {
  return request<SearchReply>(
      engine, JobPriority::High,
      [=, query = std::move(query), cancel = std::move(cancel)](DocumentMap& documents) {
        return do_search(documents, id, page, query, match_case, cancel);
      });
}

task::ReceiveOr<OpenReply> open_document_reply(task::Receiver<OpenReply> rx) {
  return {std::move(rx), fail(closed_error())};
}
task::ReceiveOr<OpenReply> reload_document_reply(task::Receiver<OpenReply> rx) {
  return {std::move(rx), fail(closed_error())};
}
task::ReceiveOr<RenderReply> render_page_reply(task::Receiver<RenderReply> rx) {
  return {std::move(rx), Cancelled{}};
}
task::ReceiveOr<TextReply> page_text_reply(task::Receiver<TextReply> rx) {
  return {std::move(rx), fail(closed_error())};
}
task::ReceiveOr<LinksReply> page_links_reply(task::Receiver<LinksReply> rx) {
  return {std::move(rx), fail(closed_error())};
}
task::ReceiveOr<SearchReply> search_reply(task::Receiver<SearchReply> rx) {
  return {std::move(rx), Cancelled{}};
}

// ---- jobs ----

namespace {

// Opens the bytes under id; a document already open under it moves into
// `replaced` (closed by the caller).
OpenReply open_into(DocumentMap& documents, DocumentId id, std::shared_ptr<const Bytes> bytes,
                    std::optional<SecretString> password,
                    std::optional<pdfium::PdfiumDocument>& replaced) {
  // The bytes are immutable and shared: the renderer reads the caller's own
  // buffer (the history's entry) while the document is open, without a copy
  // of it. The password is forgotten when this returns.
  std::optional<std::string_view> pw;
  if (password) pw = password->view();
  Result<pdfium::PdfiumDocument> doc = pdfium::open_document(std::move(bytes), pw);
  if (!doc) return fail(std::move(doc.error()));

  OpenedDocument opened;
  opened.id = id;
  std::int32_t count = pdfium::document_page_count(*doc);
  opened.page_count = count < 0 ? 0 : static_cast<std::uint32_t>(count);
  Result<std::vector<PageSize>> sizes = pdfium::page_sizes(*doc);
  if (!sizes) return fail(std::move(sizes.error()));  // the new document closes here
  opened.page_sizes = std::move(*sizes);
  opened.outline = pdfium::outline(*doc);
  // A reload replaces the previous document of the id.
  if (auto it = documents.find(id); it != documents.end()) {
    replaced.emplace(std::move(it->second));
    it->second = std::move(*doc);
  } else {
    documents.emplace(id, std::move(*doc));
  }
  return opened;
}

OpenReply reload_into(DocumentMap& documents, DocumentId id, std::shared_ptr<const Bytes> bytes,
                      std::optional<SecretString> password,
                      std::optional<pdfium::PdfiumDocument>& replaced) {
  // A closed document stays closed: a late reload for a tab that is gone
  // must not open it again.
  if (find(documents, id) == nullptr) return fail(not_open_error(id));
  return open_into(documents, id, std::move(bytes), std::move(password), replaced);
}

}  // namespace

OpenReply do_open(DocumentMap& documents, DocumentId id, std::shared_ptr<const Bytes> bytes,
                  std::optional<SecretString> password) {
  std::optional<pdfium::PdfiumDocument> replaced;
  return open_into(documents, id, std::move(bytes), std::move(password), replaced);
}

OpenReply do_reload(DocumentMap& documents, DocumentId id, std::shared_ptr<const Bytes> bytes,
                    std::optional<SecretString> password) {
  std::optional<pdfium::PdfiumDocument> replaced;
  return reload_into(documents, id, std::move(bytes), std::move(password), replaced);
}

RenderReply do_render(DocumentMap& documents, DocumentId id, std::uint32_t page,
                      std::optional<TileRect> tile, float scale, const CancelFlag& cancel) {
  if (cancel.is_cancelled()) return Cancelled{};
  pdfium::PdfiumDocument* doc = find(documents, id);
  if (!doc) return not_open_error(id);
  return as_cancellable(pdfium::render_page(*doc, page, tile, scale));
}

Result<RenderedPage> do_render_blocking(DocumentMap& documents, DocumentId id, std::uint32_t page,
                                        float scale) {
  pdfium::PdfiumDocument* doc = find(documents, id);
  if (!doc) return fail(not_open_error(id));
  return pdfium::render_page(*doc, page, std::nullopt, scale);
}

TextReply do_page_text(DocumentMap& documents, DocumentId id, std::uint32_t page) {
  pdfium::PdfiumDocument* doc = find(documents, id);
  if (!doc) return fail(not_open_error(id));
  return pdfium::page_text(*doc, page);
}

LinksReply do_page_links(DocumentMap& documents, DocumentId id, std::uint32_t page) {
  pdfium::PdfiumDocument* doc = find(documents, id);
  if (!doc) return fail(not_open_error(id));
  return pdfium::page_links(*doc, page);
}

SearchReply do_search(DocumentMap& documents, DocumentId id, std::uint32_t page,
                      const std::string& query, bool match_case, const CancelFlag& cancel) {
  if (cancel.is_cancelled()) return Cancelled{};
  pdfium::PdfiumDocument* doc = find(documents, id);
  if (!doc) return not_open_error(id);
  return as_cancellable(pdfium::search_text(*doc, page, query, match_case));
}

}  // namespace zv::engine

/*
 * Tests the engine thread, which runs submitted jobs one after another and owns the open
 * documents. Jobs answer over channels, and a job destroyed before it answers closes its channel,
 * which the receiver sees as an empty result. The queue tests use a journal and gated jobs to fix
 * the order of events without relying on timing. The request tests open generated PDFs through a
 * renderer set by an environment variable, either waiting directly or awaiting replies on the main
 * loop. The last test ends a whole process while the engine may still be shutting down.
 */
#include "zvlogic/engine.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "zvtest/main_loop.h"
#include "zvtest/pdf_fixtures.h"

namespace zv::engine {
namespace {

using namespace std::chrono_literals;

// Polls about every 10 ms for up to 1000 tries, roughly ten seconds, and returns as soon as the
// condition holds. A passing test is therefore quick, and the limit is only felt on failure.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more look, in case the condition came true during the last sleep.
  return pred();
}

// The engine thread has ended once it let go of its reference.
bool thread_ended(const EngineHandle& engine) {
  // A count of one means that the test's own handle is the last owner. A second handle copied by
  // the test would keep the count higher and make this wait run out.
  return eventually([&] { return engine.shared.use_count() == 1; });
}

// Records the order in which jobs ran.
class Journal {
 public:
  // The job keeps a plain pointer to the journal, so the journal has to live until the job has run
  // or been destroyed.
  EngineJob job(std::string name) {
    return [this, name = std::move(name)](DocumentMap&) { add(name); };
  }
  // Called on the engine thread while the test thread may be reading, hence the lock.
  void add(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
  }
  // Returns a copy, so the caller can compare it without holding the lock.
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

// A job that says when it starts and then waits for the gate.
struct Blocker {
  // A promise can be set once. A Blocker therefore serves a single job run; a second run would
  // throw.
  std::promise<void> started;
  std::promise<void> gate;
  // Initialised from gate, so it has to be declared after it. A shared future can be copied into
  // the job, while the test keeps the promise that opens it.
  std::shared_future<void> open = gate.get_future().share();

  // The job refers to this Blocker and to the journal, so both have to outlive it. It takes its
  // own copy of the future to wait on.
  EngineJob job(Journal& journal, std::string name) {
    return [this, &journal, name = std::move(name), open = open](DocumentMap&) {
      // Tells the test that the job has left the queue and now occupies the engine thread.
      started.set_value();
      open.wait();
      journal.add(name);
    };
  }
};

// A job that answers on a channel, to watch its requester's side.
std::pair<EngineJob, task::Receiver<std::string>> answering(Journal& journal, std::string name) {
  auto [tx, rx] = task::channel<std::string>();
  // The closure owns the sender. If the job is destroyed without running, the sender goes with it
  // and the receiver wakes with an empty result.
  EngineJob job = [&journal, name, tx = std::move(tx)](DocumentMap&) mutable {
    // Recorded before the answer is sent, so a test that has received the answer also finds the
    // name in the journal.
    journal.add(name);
    tx.send(name);
  };
  return {std::move(job), std::move(rx)};
}

TEST(EngineQueue, HighBeforeLowAndSubmissionOrder) {
  EngineHandle engine = start();
  Journal journal;
  Blocker l1;
  submit(*engine.shared, JobPriority::Low, l1.job(journal, "L1"));
  submit(*engine.shared, JobPriority::Low, journal.job("L2"));
  submit(*engine.shared, JobPriority::Low, journal.job("L3"));
  // Without this wait H1 could be queued before L1 has been taken, and would then run ahead of it.
  l1.started.get_future().wait();
  submit(*engine.shared, JobPriority::High, journal.job("H1"));
  submit(*engine.shared, JobPriority::High, journal.job("H2"));
  // L4 is the last of the low jobs, so its answer means that the others have run and the journal
  // is complete.
  auto [last, done] = answering(journal, "L4");
  submit(*engine.shared, JobPriority::Low, std::move(last));
  l1.gate.set_value();
  EXPECT_EQ(std::move(done).wait(), "L4");
  // H1 and H2 overtake L2 and L3, which were queued before them, but not L1, which was already
  // running. Within a priority the order of submission holds.
  EXPECT_EQ(journal.names(), (std::vector<std::string>{"L1", "H1", "H2", "L2", "L3", "L4"}));
  shutdown(engine);
  EXPECT_TRUE(thread_ended(engine));
}

TEST(EngineQueue, ShutdownDropsQueuedJobsAndLetsTheRunningOneReply) {
  EngineHandle engine = start();
  Journal journal;
  Blocker l1;
  auto [tx1, rx1] = task::channel<std::string>();
  // Written out here and not taken from Blocker, because this job also has to send a reply after
  // the gate opens.
  submit(*engine.shared, JobPriority::Low,
         [&, tx1 = std::move(tx1), open = l1.open](DocumentMap&) mutable {
           l1.started.set_value();
           open.wait();
           journal.add("L1");
           tx1.send("L1 done");
         });
  // L1 must be running by now. Still queued, it would be dropped by the shutdown like the other
  // two.
  l1.started.get_future().wait();
  auto [h1, rx_h1] = answering(journal, "H1");
  auto [l2, rx_l2] = answering(journal, "L2");
  submit(*engine.shared, JobPriority::High, std::move(h1));
  submit(*engine.shared, JobPriority::Low, std::move(l2));

  shutdown(engine);
  // The queued requesters wake at once with the closed outcome.
  EXPECT_EQ(std::move(rx_h1).wait(), std::nullopt);
  // Both waits return while L1 is still held at the gate, so the jobs are dropped by the shutdown
  // itself and not when the engine thread gets free.
  EXPECT_EQ(std::move(rx_l2).wait(), std::nullopt);
  l1.gate.set_value();
  EXPECT_EQ(std::move(rx1).wait(), "L1 done");
  EXPECT_TRUE(thread_ended(engine));
  // H1 and L2 never ran. The thread has ended at this point, so nothing can be added to the
  // journal any more.
  EXPECT_EQ(journal.names(), std::vector<std::string>{"L1"});

  // Shutting down again only wakes nobody.
  shutdown(engine);
}

TEST(EngineQueue, SubmitAfterShutdownDestroysTheJob) {
  EngineHandle engine = start();
  shutdown(engine);
  Journal journal;
  auto [job, rx] = answering(journal, "late");
  submit(*engine.shared, JobPriority::High, std::move(job));
  // Destroyed within submit: the channel is closed already.
  EXPECT_EQ(std::move(rx).wait(), std::nullopt);
  EXPECT_TRUE(thread_ended(engine));
  EXPECT_TRUE(journal.names().empty());
}

TEST(EngineQueue, FailedJobClosesItsChannelAndTheEngineGoesOn) {
  EngineHandle engine = start();
  auto [tx, rx] = task::channel<int>();
  // The sender belongs to the closure and not to a local variable. The channel therefore closes
  // when the engine destroys the failed job, not through the unwinding of the call.
  submit(*engine.shared, JobPriority::High, [tx = std::move(tx)](DocumentMap&) mutable {
    throw std::runtime_error("boom");
    tx.send(1);
  });
  Journal journal;
  auto [next, rx_next] = answering(journal, "next");
  submit(*engine.shared, JobPriority::High, std::move(next));
  EXPECT_EQ(std::move(rx).wait(), std::nullopt);
  // An answer from the following job shows that the exception did not end the engine thread.
  EXPECT_EQ(std::move(rx_next).wait(), "next");
  shutdown(engine);
}

TEST(EngineQueue, ThreadNameAndStack) {
  EngineHandle engine = start();
  auto [tx, rx] = task::channel<std::pair<std::string, std::size_t>>();
  submit(*engine.shared, JobPriority::High, [tx = std::move(tx)](DocumentMap&) mutable {
    // Linux limits a thread name to 16 bytes including the terminating zero.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    std::size_t stack = 0;
    // The call fills attr with the data of the running thread, and attr has to be destroyed
    // afterwards. If it fails, stack stays 0 and the size check below reports it.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    tx.send({name, stack});
  });
  auto seen = std::move(rx).wait();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->first, "zv-motor");
  // 64 shifted left by 20 is 67,108,864 bytes, or 64 MiB. A larger stack is accepted.
  EXPECT_GE(seen->second, std::size_t{64} << 20);
  shutdown(engine);
}

TEST(EngineQueue, ClosingUnknownIdsChangesNothing) {
  EngineHandle engine = start();
  // Closing gives the test no reply to wait for, so the answer of a later job has to show that the
  // engine is still at work.
  close_document(engine, 7);
  close_document(engine, 7);
  Journal journal;
  auto [job, rx] = answering(journal, "still serving");
  submit(*engine.shared, JobPriority::High, std::move(job));
  EXPECT_EQ(std::move(rx).wait(), "still serving");
  shutdown(engine);
}

// ---- requests against the stand-in renderer ----

class EngineRequests : public zv::testing::MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    ::setenv("QUILLET_PDFIUM_PATH", ZV_TEST_PDFIUM_PATH, 1);
    // Started after the variable is set, so that the new engine thread sees the path and the
    // environment does not change while it runs.
    engine_ = start();
  }
  // Some tests shut the engine down themselves; the second call made here is harmless.
  void TearDown() override {
    shutdown(engine_);
    MainLoopTest::TearDown();
  }

  static std::shared_ptr<const Bytes> pdf(int pages) {
    return std::make_shared<const Bytes>(zv::testing::simple_pdf(pages));
  }
  static std::shared_ptr<const Bytes> garbage() {
    return std::make_shared<const Bytes>(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'});
  }

  // Blocks the test thread until the engine replies, without running the main loop. An empty
  // result means that the channel closed, and it is turned into the closed error so that tests
  // handle one type.
  OpenReply open(std::shared_ptr<const Bytes> bytes,
                 std::optional<SecretString> password = std::nullopt) {
    return std::move(open_document(engine_, std::move(bytes), std::move(password)))
        .wait()
        .value_or(fail(closed_error()));
  }
  OpenReply reload(DocumentId id, std::shared_ptr<const Bytes> bytes) {
    return std::move(reload_document(engine_, id, std::move(bytes), std::nullopt))
        .wait()
        .value_or(fail(closed_error()));
  }
  // Renders at a quarter of the page size. A closed channel is returned as Cancelled as well, so
  // this value alone does not tell a cancelled render from a closed engine.
  RenderReply render(DocumentId id, std::uint32_t page, CancelFlag cancel = {}) {
    return std::move(render_page(engine_, id, page, std::nullopt, JobPriority::High, 0.25f, cancel))
        .wait()
        .value_or(Cancelled{});
  }

  EngineHandle engine_;
};

TEST_F(EngineRequests, RepliesResumeOnTheAwaitingMainContext) {
  std::thread::id engine_thread;
  auto [tx, rx] = task::channel<std::thread::id>();
  // A plain job reports the id of the engine thread, to be compared later with the thread on which
  // the coroutine resumed.
  submit(*engine_.shared, JobPriority::High,
         [tx = std::move(tx)](DocumentMap&) mutable { tx.send(std::this_thread::get_id()); });
  engine_thread = *std::move(rx).wait();

  struct Seen {
    std::optional<OpenedDocument> opened;
    std::optional<PageText> text;
    // Combined with && after each reply, so a single resumption off the loop leaves it false.
    bool on_loop = true;
    std::thread::id thread;
  } seen;
  // The lambda captures nothing on purpose: parameters are copied into the coroutine frame, while
  // captures would stay in the lambda object. The two pointers remain valid because the test waits
  // in run() until the coroutine quits the loop.
  auto flow = [](EngineHandle engine, std::shared_ptr<const Bytes> bytes, Seen* seen,
                 EngineRequests* t) -> task::Task<void> {
    OpenReply opened = co_await open_document_reply(open_document(engine, bytes, std::nullopt));
    seen->on_loop = seen->on_loop && t->on_loop_thread();
    if (opened) {
      seen->opened = *opened;
      TextReply text = co_await page_text_reply(page_text(engine, opened->id, 0));
      seen->on_loop = seen->on_loop && t->on_loop_thread();
      if (text) seen->text = *text;
    }
    seen->thread = std::this_thread::get_id();
    t->quit();
  };
  task::spawn(flow(engine_, pdf(2), &seen, this));
  ASSERT_TRUE(run());
  ASSERT_TRUE(seen.opened);
  EXPECT_EQ(seen.opened->id, 1u);
  EXPECT_EQ(seen.opened->page_count, 2u);
  ASSERT_EQ(seen.opened->page_sizes.size(), 2u);
  EXPECT_EQ(seen.opened->page_sizes[0], (PageSize{612, 792}));
  ASSERT_TRUE(seen.text);
  EXPECT_FALSE(seen.text->empty());
  EXPECT_TRUE(seen.on_loop);
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
  EXPECT_NE(seen.thread, engine_thread);
}

TEST_F(EngineRequests, IdsFromOneKeptAcrossReloads) {
  // The failed open uses up id 1, which is why the next document gets 2.
  OpenReply first = open(garbage());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, CoreErrorKind::Parse);
  EngineHandle copy = engine_;  // copies share the counter
  OpenReply second = std::move(open_document(copy, pdf(1), std::nullopt)).wait().value();
  ASSERT_TRUE(second) << error::fmt(second.error());
  EXPECT_EQ(second->id, 2u);

  OpenReply reloaded = reload(2, pdf(3));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->id, 2u);
  EXPECT_EQ(reloaded->page_count, 3u);
  EXPECT_EQ(reloaded->page_sizes.size(), 3u);
  // The reload kept its id and took no new one, so the counter moves from 2 to 3.
  EXPECT_EQ(open(pdf(1))->id, 3u);
}

// A reload that arrives after its document was closed (a tab closed while a
// tool ran) is refused and opens nothing.
TEST_F(EngineRequests, ReloadOfAClosedDocumentIsRefused) {
  OpenReply opened = open(pdf(2));
  ASSERT_TRUE(opened);
  const DocumentId id = opened->id;
  close_document(engine_, id);
  OpenReply late = reload(id, pdf(3));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "documento " + std::to_string(id) + " no abierto en el motor");
  // The refused reload has left no document behind under the old id.
  EXPECT_TRUE(std::holds_alternative<CoreError>(render(id, 0)));
  // An id that was never handed out is refused in the same way as a closed one.
  OpenReply never = reload(id + 100, pdf(1));
  EXPECT_FALSE(never);
}

TEST_F(EngineRequests, FailedReloadKeepsThePreviousDocument) {
  OpenReply opened = open(pdf(2));
  ASSERT_TRUE(opened);
  const DocumentId id = opened->id;
  // The replacement has to open successfully before the old document is given up.
  OpenReply failed = reload(id, garbage());
  EXPECT_FALSE(failed);
  // Page 2 of the old document still renders; page 3 does not exist.
  EXPECT_TRUE(std::holds_alternative<RenderedPage>(render(id, 1)));
  EXPECT_TRUE(std::holds_alternative<CoreError>(render(id, 2)));

  // A render queued right after a reload sees the new document.
  auto reload_rx = reload_document(engine_, id, pdf(3), std::nullopt);
  // Queued without waiting for the reload. Page index 2 exists only in the new three-page
  // document, so a rendered page proves that the reload ran first.
  auto render_rx = render_page(engine_, id, 2, std::nullopt, JobPriority::High, 0.25f, {});
  EXPECT_TRUE(std::move(reload_rx).wait().value());
  RenderReply r = std::move(render_rx).wait().value();
  ASSERT_TRUE(std::holds_alternative<RenderedPage>(r));
  EXPECT_EQ(std::get<RenderedPage>(r).width, 153u);  // 612 points at a quarter
}

TEST_F(EngineRequests, CancelledBeforeTheJobStarts) {
  OpenReply opened = open(pdf(1));
  ASSERT_TRUE(opened);
  // Holds the engine so that both requests are still queued when cancelled.
  Blocker blocker;
  Journal journal;
  submit(*engine_.shared, JobPriority::High, blocker.job(journal, "blocker"));
  blocker.started.get_future().wait();
  CancelFlag flag;
  // The render and the first search share one flag, so a single cancel reaches both.
  auto render_rx = render_page(engine_, opened->id, 0, std::nullopt, JobPriority::Low, 1, flag);
  auto search_rx = search(engine_, opened->id, 0, "Page", false, flag);
  // A flag of its own: this search waits in the same queue and must not be touched by the other
  // cancel.
  CancelFlag kept;
  auto wanted_rx = search(engine_, opened->id, 0, "Page", false, kept);
  // Cancelled before the gate opens, while both requests are certain to be in the queue.
  flag.cancel();
  blocker.gate.set_value();
  EXPECT_TRUE(std::holds_alternative<Cancelled>(std::move(render_rx).wait().value()));
  EXPECT_TRUE(std::holds_alternative<Cancelled>(std::move(search_rx).wait().value()));
  SearchReply wanted = std::move(wanted_rx).wait().value();
  ASSERT_TRUE(std::holds_alternative<std::vector<SearchHit>>(wanted));
  EXPECT_EQ(std::get<std::vector<SearchHit>>(wanted).size(), 1u);
}

TEST_F(EngineRequests, ClosedDocumentsAreNamedInTheError) {
  OpenReply opened = open(pdf(1));
  ASSERT_TRUE(opened);
  const DocumentId id = opened->id;
  close_document(engine_, id);
  // The second close finds nothing and has no effect on the errors that follow.
  close_document(engine_, id);
  TextReply text = std::move(page_text(engine_, id, 0)).wait().value();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), CoreError::invalid_argument("documento " + std::to_string(id) +
                                                      " no abierto en el motor"));
  LinksReply links = std::move(page_links(engine_, 99, 0)).wait().value();
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().message, "documento 99 no abierto en el motor");
  // The blocking call used for printing reports a closed document as an error too.
  Result<RenderedPage> printed = render_page_blocking(engine_, id, 0, 1);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().kind, CoreErrorKind::InvalidArgument);
}

TEST_F(EngineRequests, PagesTextLinksAndPrinting) {
  OpenReply opened = open(pdf(2));
  ASSERT_TRUE(opened);
  Result<RenderedPage> printed = render_page_blocking(engine_, opened->id, 1, 0.5f);
  ASSERT_TRUE(printed) << error::fmt(printed.error());
  // At half scale the page of 612 by 792 points becomes 306 by 396 pixels.
  EXPECT_EQ(printed->width, 306u);
  EXPECT_EQ(printed->height, 396u);
  // A pixel takes four bytes, so a row needs at least 306 * 4 = 1224. The renderer may pad rows,
  // so callers have to step by stride and not by width.
  EXPECT_GE(printed->stride, printed->width * 4);
  TextReply text = std::move(page_text(engine_, opened->id, 1)).wait().value();
  ASSERT_TRUE(text);
  std::string chars;
  // The narrowing cast loses nothing here, because the fixture's text is ASCII.
  for (const PageChar& c : *text) chars += static_cast<char>(c.code);
  // Page indexes start at 0, so index 1 holds the text of the second page.
  EXPECT_EQ(chars, "Page 2");
  LinksReply links = std::move(page_links(engine_, opened->id, 0)).wait().value();
  ASSERT_TRUE(links);
  EXPECT_TRUE(links->empty());
  // Bridge errors pass through unchanged.
  TextReply past_end = std::move(page_text(engine_, opened->id, 5)).wait().value();
  EXPECT_FALSE(past_end);
}

TEST_F(EngineRequests, ProtectedDocuments) {
  auto locked = std::make_shared<const Bytes>(
      zv::testing::PdfBuilder().pages(1).encrypt({"secret", "owner", 4}).build());
  OpenReply none = open(locked);
  ASSERT_FALSE(none);
  // A missing password and a wrong one give different error kinds, so a caller can tell a first
  // prompt from a repeated one.
  EXPECT_EQ(none.error().kind, CoreErrorKind::Encrypted);
  OpenReply wrong = open(locked, SecretString("nope"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, CoreErrorKind::WrongPassword);
  OpenReply right = open(locked, SecretString("secret"));
  ASSERT_TRUE(right) << error::fmt(right.error());
  // The two refused attempts used up ids 1 and 2.
  EXPECT_EQ(right->id, 3u);
}

TEST_F(EngineRequests, AfterShutdownEveryRequestGetsTheClosedOutcome) {
  OpenReply opened = open(pdf(1));
  ASSERT_TRUE(opened);
  shutdown(engine_);
  EXPECT_TRUE(thread_ended(engine_));  // the open document was dropped with it

  // The outer optional is filled when the coroutine gets past that request, so an empty one means
  // it never got there.
  struct Seen {
    std::optional<OpenReply> open;
    std::optional<RenderReply> render;
    std::optional<SearchReply> search;
    std::optional<LinksReply> links;
  } seen;
  auto flow = [](EngineHandle engine, std::shared_ptr<const Bytes> bytes, Seen* seen,
                 EngineRequests* t) -> task::Task<void> {
    seen->open = co_await open_document_reply(open_document(engine, bytes, std::nullopt));
    seen->render = co_await render_page_reply(
        render_page(engine, 1, 0, std::nullopt, JobPriority::Low, 1, {}));
    seen->search = co_await search_reply(search(engine, 1, 0, "x", false, {}));
    seen->links = co_await page_links_reply(page_links(engine, 1, 0));
    t->quit();
  };
  task::spawn(flow(engine_, pdf(1), &seen, this));
  ASSERT_TRUE(run());
  // The first test shows that the reply arrived, the second that it holds an error and not a
  // document.
  ASSERT_TRUE(seen.open && !*seen.open);
  // The text is written out once here; the later checks compare against closed_error().
  EXPECT_EQ(seen.open->error(), CoreError::invalid_argument("el hilo del motor se ha cerrado"));
  // Rendering and searching treat a closed engine as a cancellation, whereas opening and links
  // return an error.
  EXPECT_TRUE(std::holds_alternative<Cancelled>(*seen.render));
  EXPECT_TRUE(std::holds_alternative<Cancelled>(*seen.search));
  EXPECT_EQ(seen.links->error(), closed_error());
  Result<RenderedPage> printed = render_page_blocking(engine_, opened->id, 0, 1);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), closed_error());
  // The id counter goes on after the engine closed.
  EXPECT_EQ(engine_.next_id->load(), 3u);
}

}  // namespace
}  // namespace zv::engine

namespace zv::engine {
namespace {

// The process exits right after shutdown while the engine thread is still
// closing documents in the renderer.
TEST(EngineExit, ExitRightAfterShutdown) {
  // In this style the child process starts the test binary afresh instead of continuing from a
  // bare fork, which would copy the memory but none of the other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Whether exit meets the engine thread at work depends on timing, so the race is run ten times.
  for (int round = 0; round < 10; ++round) {
    EXPECT_EXIT(
        {
          ::setenv("QUILLET_PDFIUM_PATH", ZV_TEST_PDFIUM_PATH, 1);
          EngineHandle engine = start();
          auto pdf = std::make_shared<const Bytes>(zv::testing::simple_pdf(3));
          for (int i = 0; i < 8; ++i) {
            // Status 2 marks an engine that closed before replying and fails the test, which
            // expects 0. Just the arrival of a reply is checked here, not whether the document
            // opened.
            if (!std::move(open_document(engine, pdf, std::nullopt)).wait()) std::exit(2);
          }
          shutdown(engine);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace zv::engine

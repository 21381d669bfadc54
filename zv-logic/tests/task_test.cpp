/*
 * Drives coroutine tasks and channels across threads and checks on which thread, and at which
 * moment, a waiting task resumes. The loop tests give a receiver to a spawned task, feed or drop
 * the sender, then call run(), which lasts until the task calls quit(). Results come back through
 * locals of the test body that the task writes by pointer or reference, so those locals must
 * outlive the task. The Channel and Stream tests need no loop, since they use the receivers'
 * blocking and polling calls directly.
 */
#include "zvlogic/task.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "zvtest/main_loop.h"

namespace zv::task {
namespace {

using TaskTest = zv::testing::MainLoopTest;

// Written by the task on the loop and read by the test body. An empty value alone is ambiguous: it
// is both the initial state and the result of a closed channel, and finished tells the two apart.
struct Seen {
  std::optional<std::string> value;
  bool resumed_on_loop = false;
  std::thread::id thread;
  bool finished = false;
};

// The receiver is taken by value so that the coroutine frame owns it across the suspension, while
// seen and t are only borrowed. quit() comes last, so every field is set before run() can return.
Task<void> await_one(Receiver<std::string> rx, Seen* seen, TaskTest* t) {
  seen->value = co_await std::move(rx);
  seen->resumed_on_loop = t->on_loop_thread();
  seen->thread = std::this_thread::get_id();
  seen->finished = true;
  t->quit();
}

TEST_F(TaskTest, ReplyFromAnotherThreadResumesOnTheLoop) {
  auto [tx, rx] = channel<std::string>();
  Seen seen;
  spawn(await_one(std::move(rx), &seen, this));
  std::thread::id sender_thread;
  std::thread sender([tx = std::move(tx), &sender_thread]() mutable {
    sender_thread = std::this_thread::get_id();
    // The pause lets the task reach its await first, so the reply normally has to wake a suspended
    // coroutine.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx.send("reply");
  });
  ASSERT_TRUE(run());
  // Joining also orders the write of sender_thread before its read below.
  sender.join();
  EXPECT_EQ(seen.value, "reply");
  EXPECT_TRUE(seen.resumed_on_loop);
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
  EXPECT_NE(seen.thread, sender_thread);
}

TEST_F(TaskTest, DroppedSenderClosesTheChannel) {
  auto [tx, rx] = channel<std::string>();
  Seen seen;
  spawn(await_one(std::move(rx), &seen, this));
  // The closure owns the sender and is destroyed unused, which closes the channel without a value.
  std::thread([tx = std::move(tx)] {}).join();
  ASSERT_TRUE(run());
  EXPECT_TRUE(seen.finished);
  EXPECT_EQ(seen.value, std::nullopt);
}

TEST_F(TaskTest, SpawnStartsOnTheNextIterationAndSendNeverResumesInline) {
  auto [tx, rx] = channel<std::string>();
  Seen seen;
  spawn(await_one(std::move(rx), &seen, this));
  EXPECT_FALSE(seen.finished);                // not started yet
  g_main_context_iteration(context_, FALSE);  // starts and suspends
  tx.send("now");
  EXPECT_FALSE(seen.finished);  // the send only queued the resumption
  ASSERT_TRUE(run());
  EXPECT_EQ(seen.value, "now");
}

TEST_F(TaskTest, ValueSentBeforeTheAwaitIsTakenAtOnce) {
  auto [tx, rx] = channel<std::string>();
  tx.send("early");
  tx.send("ignored");  // a sender sends once
  Seen seen;
  spawn(await_one(std::move(rx), &seen, this));
  ASSERT_TRUE(run());
  EXPECT_EQ(seen.value, "early");
}

// ReceiveOr turns a closed channel into -1, so the result is a plain int: 41 gives 41 + 1 = 42,
// and closure gives 0.
Task<int> add_later(Receiver<int> rx, int plus) {
  int v = co_await ReceiveOr<int>(std::move(rx), -1);
  co_return v + plus;
}

TEST_F(TaskTest, TasksComposeAndLambdasKeepTheirCaptures) {
  auto [tx1, rx1] = channel<int>();
  auto [tx2, rx2] = channel<int>();
  int result = 0;
  auto owned = std::make_shared<int>(100);
  // A coroutine lambda reads its captures from the closure object, not from its frame, so spawn
  // has to keep the closure alive across both awaits. The sum is 42 + 0 + 100 = 142.
  spawn([owned, &result, this, rx1 = std::move(rx1), rx2 = std::move(rx2)]() mutable -> Task<void> {
    int a = co_await add_later(std::move(rx1), 1);
    int b = co_await add_later(std::move(rx2), 1);  // closed: -1 + 1
    result = a + b + *owned;
    quit();
  });
  // From here only the closure's copy keeps the 100 alive.
  owned.reset();
  std::thread([tx1 = std::move(tx1), tx2 = std::move(tx2)]() mutable {
    tx1.send(41);
    Sender<int> drop = std::move(tx2);
  }).join();
  ASSERT_TRUE(run());
  EXPECT_EQ(result, 142);
}

TEST(Channel, BlockingWait) {
  auto [tx, rx] = channel<int>();
  std::thread t([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tx.send(7);
  });
  EXPECT_EQ(std::move(rx).wait(), 7);
  t.join();

  auto [tx2, rx2] = channel<int>();
  std::thread([tx2 = std::move(tx2)] {}).join();
  EXPECT_EQ(std::move(rx2).wait(), std::nullopt);
}

TEST(Channel, SendAfterTheReceiverWentAway) {
  auto value = std::make_shared<int>(1);
  std::weak_ptr<int> watch = value;
  {
    auto [tx, rx] = channel<std::shared_ptr<int>>();
    { Receiver<std::shared_ptr<int>> gone = std::move(rx); }
    // The moved pointer is the last strong reference, so a channel that stored it would keep watch
    // alive.
    tx.send(std::move(value));
  }
  EXPECT_TRUE(watch.expired());  // discarded, not kept
}

// ---- the multi-value channel ----

Task<void> collect(StreamReceiver<int> rx, std::vector<int>* seen, bool* closed, TaskTest* t) {
  // The loop tests whether the optional holds something, not the number in it, so the 0 sent first
  // does not end it.
  while (std::optional<int> v = co_await rx.next()) {
    EXPECT_TRUE(t->on_loop_thread());
    seen->push_back(*v);
  }
  *closed = true;
  t->quit();
}

TEST_F(TaskTest, StreamGivesEveryValueInOrderThenClosed) {
  auto [tx, rx] = stream<int>();
  std::vector<int> seen;
  bool closed = false;
  spawn(collect(std::move(rx), &seen, &closed, this));
  g_main_context_iteration(context_, FALSE);  // the task waits now
  tx.send(0);
  std::thread other([copy = tx]() mutable {  // a second sender
    for (int i = 1; i <= 500; ++i) copy.send(i);
  });
  other.join();
  EXPECT_TRUE(seen.empty());  // sends only queue the resumption
  { StreamSender<int> last = std::move(tx); }
  // The stream closes only now that both senders are gone; the thread's copy went earlier without
  // ending it.
  ASSERT_TRUE(run());
  ASSERT_TRUE(closed);
  ASSERT_EQ(seen.size(), 501u);
  // The order is fixed because 0 was sent before the other thread started.
  for (int i = 0; i <= 500; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(Stream, PollAndBlockingWait) {
  auto [tx, rx] = stream<std::string>();
  EXPECT_EQ(rx.try_receive().status, Poll::Empty);
  EXPECT_EQ(rx.wait_for(std::chrono::milliseconds(10)).status, Poll::Empty);
  StreamSender<std::string> copy = tx;
  tx.send("a");
  copy.send("b");
  auto first = rx.try_receive();
  EXPECT_EQ(first.status, Poll::Value);
  EXPECT_EQ(first.value, "a");
  { StreamSender<std::string> gone = std::move(tx); }
  EXPECT_EQ(rx.wait(), "b");
  EXPECT_EQ(rx.try_receive().status, Poll::Empty);  // one sender is left
  std::thread t([copy = std::move(copy)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    copy.send("c");
  });
  EXPECT_EQ(rx.wait(), "c");
  // Without the join, the poll below could find the thread still holding its sender and return
  // Empty.
  t.join();  // the last sender went with the thread
  EXPECT_EQ(rx.try_receive().status, Poll::Closed);
  EXPECT_EQ(rx.wait(), std::nullopt);
}

TEST(Stream, SendsAfterTheReceiverWentAwayAreDropped) {
  auto value = std::make_shared<int>(1);
  std::weak_ptr<int> watch = value;
  auto [tx, rx] = stream<std::shared_ptr<int>>();
  // A copy is sent, so two strong references exist until the receiver takes the queue down with
  // it.
  tx.send(value);
  { StreamReceiver<std::shared_ptr<int>> gone = std::move(rx); }
  EXPECT_EQ(watch.use_count(), 1);  // the queued copy went with the receiver
  tx.send(std::move(value));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zv::task

// Asynchronous flows on a GLib main context, the one-slot channel that
// carries one reply from another thread back to them, and the multi-value
// channel (stream) that carries a sequence of values.
//
// The pattern:
//
//   task::Task<void> open_flow(Inputs in) {      // arguments are copied into the frame
//     auto [tx, rx] = task::channel<Reply>();
//     hand_to_other_thread(std::move(tx));      // it calls tx.send(reply) once
//     std::optional<Reply> r = co_await std::move(rx);  // none: sender went away
//     ...                                       // resumed on this main context
//   }
//   task::spawn(open_flow(inputs));
//
// A task runs on the thread-default main context of the thread that spawns it
// (GLib's convention; the desktop's main thread uses the global default).
// Each time it waits for a reply it is resumed from an idle source attached to
// the context it suspended on, never on the sending thread and never inside
// the send call, so a sender may send or go away while holding its own locks.
// Tasks are lazy; awaiting a Task<T> runs it to its end and gives its value.
// Coroutine lambdas must not rely on their captures: pass what the task needs
// as parameters, or hand the lambda itself to spawn(), which keeps it alive.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

typedef struct _GMainContext GMainContext;

namespace zv::task {

// Set by whoever no longer wants a piece of work done; the work looks at it
// when it starts and, if it is long, between its steps. Copies share the flag.
class CancelFlag {
 public:
  CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { flag_->store(true); }
  bool is_cancelled() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

namespace detail {

// Resumes h from an idle source on ctx, taking over the caller's reference to
// ctx.
void resume_on(GMainContext* ctx, std::coroutine_handle<> h);
// A new reference to the calling thread's default main context.
GMainContext* current_context();

template <class T>
struct Slot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool done = false;  // sent, or the sender went away
  std::coroutine_handle<> waiter;
  GMainContext* context = nullptr;  // where waiter resumes; a reference is held

  // Marks the slot done and wakes whoever waits. Returns false when it was
  // done already.
  bool finish(std::optional<T> v) {
    std::coroutine_handle<> h;
    GMainContext* ctx = nullptr;
    {
      std::lock_guard lock(mutex);
      if (done) return false;
      value = std::move(v);
      done = true;
      h = std::exchange(waiter, nullptr);
      ctx = std::exchange(context, nullptr);
      ready.notify_all();
    }
    if (h) resume_on(ctx, h);
    return true;
  }
};

}  // namespace detail

template <class T>
class Receiver;

// The sending end: sends at most one value. Dropping it unsent closes the
// channel.
template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { close(); }

  // Never blocks. A value sent after the receiver went away is discarded.
  void send(T value) {
    if (auto slot = std::move(slot_)) slot->finish(std::move(value));
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  void close() {
    if (auto slot = std::move(slot_)) slot->finish(std::nullopt);
  }

  std::shared_ptr<detail::Slot<T>> slot_;
};

// The receiving end. co_await std::move(rx) gives the value, or none when the
// channel closed without one; wait() does the same by blocking the thread.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
    bool await_ready() {
      std::lock_guard lock(slot_->mutex);
      return slot_->done;
    }
    bool await_suspend(std::coroutine_handle<> h) {
      GMainContext* ctx = detail::current_context();
      {
        std::lock_guard lock(slot_->mutex);
        if (!slot_->done) {
          slot_->waiter = h;
          slot_->context = ctx;
          return true;
        }
      }
      detail::resume_on(ctx, nullptr);  // only releases the reference
      return false;
    }
    std::optional<T> await_resume() {
      std::lock_guard lock(slot_->mutex);
      return std::exchange(slot_->value, std::nullopt);
    }

   private:
    std::shared_ptr<detail::Slot<T>> slot_;
  };

  Awaiter operator co_await() && { return Awaiter(std::move(slot_)); }

  // Blocks the calling thread until the value arrives or the channel closes.
  std::optional<T> wait() && {
    auto slot = std::move(slot_);
    std::unique_lock lock(slot->mutex);
    slot->ready.wait(lock, [&] { return slot->done; });
    return std::exchange(slot->value, std::nullopt);
  }

  bool valid() const { return slot_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}

  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto slot = std::make_shared<detail::Slot<T>>();
  return {Sender<T>(slot), Receiver<T>(slot)};
}

// Awaits a receiver and gives a fixed value when the channel closed.
template <class T>
class ReceiveOr {
 public:
  ReceiveOr(Receiver<T> rx, T closed)
      : inner_(std::move(rx).operator co_await()), closed_(std::move(closed)) {}
  bool await_ready() { return inner_.await_ready(); }
  bool await_suspend(std::coroutine_handle<> h) { return inner_.await_suspend(h); }
  T await_resume() {
    std::optional<T> v = inner_.await_resume();
    return v ? std::move(*v) : std::move(closed_);
  }

 private:
  typename Receiver<T>::Awaiter inner_;
  T closed_;
};

// ---- the multi-value channel ----
//
// Carries any number of values in order, then "closed" once every sender is
// gone and the values are taken. Senders are copyable and never block; the
// one receiver awaits the next value on its main context (resumed there from
// an idle source, like the one-slot channel), polls it, or blocks on it.

namespace detail {

template <class T>
struct Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> values;
  std::size_t senders = 1;
  bool receiver_gone = false;
  std::coroutine_handle<> waiter;
  GMainContext* context = nullptr;  // where waiter resumes; a reference is held

  bool closed() const { return senders == 0; }

  // Called with the lock held when a value arrived or the last sender went;
  // the waiter is resumed after the lock is released.
  std::pair<std::coroutine_handle<>, GMainContext*> take_waiter() {
    ready.notify_all();
    return {std::exchange(waiter, nullptr), std::exchange(context, nullptr)};
  }
};

}  // namespace detail

template <class T>
class StreamReceiver;

template <class T>
class StreamSender {
 public:
  StreamSender() = default;
  StreamSender(const StreamSender& other) : queue_(other.queue_) {
    if (queue_) {
      std::lock_guard lock(queue_->mutex);
      ++queue_->senders;
    }
  }
  StreamSender& operator=(const StreamSender& other) {
    if (this != &other) *this = StreamSender(other);
    return *this;
  }
  StreamSender(StreamSender&& other) noexcept = default;
  StreamSender& operator=(StreamSender&& other) noexcept {
    if (this != &other) {
      release();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  ~StreamSender() { release(); }

  // Never blocks. A value sent after the receiver went away is discarded.
  void send(T value) const {
    if (!queue_) return;
    std::pair<std::coroutine_handle<>, GMainContext*> wake;
    {
      std::lock_guard lock(queue_->mutex);
      if (queue_->receiver_gone) return;
      queue_->values.push_back(std::move(value));
      wake = queue_->take_waiter();
    }
    if (wake.first) detail::resume_on(wake.second, wake.first);
  }

  // This sender's share of the channel goes; the last one closes it.
  void release() {
    auto queue = std::move(queue_);
    if (!queue) return;
    std::pair<std::coroutine_handle<>, GMainContext*> wake;
    {
      std::lock_guard lock(queue->mutex);
      if (--queue->senders > 0) return;
      wake = queue->take_waiter();
    }
    if (wake.first) detail::resume_on(wake.second, wake.first);
  }

 private:
  template <class U>
  friend std::pair<StreamSender<U>, StreamReceiver<U>> stream();
  explicit StreamSender(std::shared_ptr<detail::Queue<T>> queue) : queue_(std::move(queue)) {}

  std::shared_ptr<detail::Queue<T>> queue_;
};

// What a poll of the receiver found.
enum class Poll { Value, Empty, Closed };

template <class T>
struct Polled {
  Poll status = Poll::Empty;
  std::optional<T> value;  // set when status is Value
};

template <class T>
class StreamReceiver {
 public:
  StreamReceiver() = default;
  StreamReceiver(StreamReceiver&&) noexcept = default;
  StreamReceiver& operator=(StreamReceiver&& other) noexcept {
    if (this != &other) {
      release();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  StreamReceiver(const StreamReceiver&) = delete;
  StreamReceiver& operator=(const StreamReceiver&) = delete;
  ~StreamReceiver() { release(); }

  class Awaiter {
   public:
    explicit Awaiter(detail::Queue<T>* queue) : queue_(queue) {}
    bool await_ready() {
      std::lock_guard lock(queue_->mutex);
      return !queue_->values.empty() || queue_->closed();
    }
    bool await_suspend(std::coroutine_handle<> h) {
      GMainContext* ctx = detail::current_context();
      {
        std::lock_guard lock(queue_->mutex);
        if (queue_->values.empty() && !queue_->closed()) {
          queue_->waiter = h;
          queue_->context = ctx;
          return true;
        }
      }
      detail::resume_on(ctx, nullptr);  // only releases the reference
      return false;
    }
    std::optional<T> await_resume() {
      std::lock_guard lock(queue_->mutex);
      return pop(*queue_);
    }

   private:
    detail::Queue<T>* queue_;
  };

  // co_await rx.next() gives the next value, or none once the channel is
  // closed and empty. The receiver must outlive the wait.
  Awaiter next() { return Awaiter(queue_.get()); }

  // Never blocks.
  Polled<T> try_receive() {
    std::lock_guard lock(queue_->mutex);
    return poll(*queue_);
  }

  // Blocks until a value comes, the channel closes or the time passes
  // (then Empty).
  template <class Rep, class Period>
  Polled<T> wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(queue_->mutex);
    queue_->ready.wait_for(lock, timeout,
                           [&] { return !queue_->values.empty() || queue_->closed(); });
    return poll(*queue_);
  }

  // Blocks until a value comes (given) or the channel closes (none).
  std::optional<T> wait() {
    std::unique_lock lock(queue_->mutex);
    queue_->ready.wait(lock, [&] { return !queue_->values.empty() || queue_->closed(); });
    return pop(*queue_);
  }

  bool valid() const { return queue_ != nullptr; }

 private:
  template <class U>
  friend std::pair<StreamSender<U>, StreamReceiver<U>> stream();
  explicit StreamReceiver(std::shared_ptr<detail::Queue<T>> queue) : queue_(std::move(queue)) {}

  static std::optional<T> pop(detail::Queue<T>& q) {
    if (q.values.empty()) return std::nullopt;
    std::optional<T> v(std::move(q.values.front()));
    q.values.pop_front();
    return v;
  }
  static Polled<T> poll(detail::Queue<T>& q) {
    if (!q.values.empty()) return {Poll::Value, pop(q)};
    return {q.closed() ? Poll::Closed : Poll::Empty, std::nullopt};
  }
  // Later sends are discarded; what is queued goes now.
  void release() {
    auto queue = std::move(queue_);
    if (!queue) return;
    std::deque<T> dropped;
    std::lock_guard lock(queue->mutex);
    queue->receiver_gone = true;
    dropped.swap(queue->values);
  }

  std::shared_ptr<detail::Queue<T>> queue_;
};

template <class T>
std::pair<StreamSender<T>, StreamReceiver<T>> stream() {
  auto queue = std::make_shared<detail::Queue<T>>();
  return {StreamSender<T>(queue), StreamReceiver<T>(queue)};
}

// ---- tasks ----

template <class T>
class Task;

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto next = h.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object();
  void return_void() {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

// A lazily started coroutine; awaiting it runs it and gives its value.
template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;

  Task(Task&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (h_) h_.destroy();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }

  auto operator co_await() && {
    struct Awaiter {
      std::coroutine_handle<promise_type> h;
      bool await_ready() { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) {
        h.promise().continuation = caller;
        return h;
      }
      T await_resume() { return h.promise().take(); }
    };
    return Awaiter{h_};
  }

 private:
  friend struct detail::Promise<T>;
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

namespace detail {

template <class T>
Task<T> Promise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// The frame that owns a spawned task; it frees itself at the end.
struct Detached {
  struct promise_type {
    Detached get_return_object() {
      return {std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    // A task that fails is a fault of the program.
    void unhandled_exception() noexcept {
      std::fputs("zorvia: a main-loop task failed unexpectedly\n", stderr);
      std::terminate();
    }
  };
  std::coroutine_handle<promise_type> h;
};

// Starts h from an idle source on the calling thread's default context.
void start_on_current_context(std::coroutine_handle<> h);

}  // namespace detail

// Runs the task on the calling thread's default main context, starting on
// its next iteration; nobody awaits it.
inline void spawn(Task<void> t) {
  auto run = [](Task<void> task) -> detail::Detached { co_await std::move(task); };
  detail::start_on_current_context(run(std::move(t)).h);
}

// The same for a callable returning Task<void>, such as a coroutine lambda
// with captures: the callable lives until its task ends.
template <class F>
requires std::is_invocable_r_v<Task<void>, F&> void spawn(F f) {
  auto run = [](F fn) -> detail::Detached { co_await fn(); };
  detail::start_on_current_context(run(std::move(f)).h);
}

}  // namespace zv::task

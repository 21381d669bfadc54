#include "zvlogic/job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "zvlogic/i18n.h"
#include "zvtest/main_loop.h"

namespace zv::task {
namespace {

using JobTest = zv::testing::MainLoopTest;

// A job that throws delivers the translated sentence for its kind of
// failure; what the exception said follows, apart, where it says anything.
TEST_F(JobTest, AJobThatThrowsDeliversAnError) {
  i18n::init_language("en");
  struct Case {
    const char* name;
    std::function<JobResult<int>()> job;
    std::string expected;
  };
  const Case cases[] = {
      {"out of memory", []() -> JobResult<int> { throw std::bad_alloc(); },
       "There isn’t enough memory to finish."},
      {"an exception", []() -> JobResult<int> { throw std::runtime_error("disk on fire"); },
       "Something went wrong unexpectedly.\nSystem message: \u2068disk on fire\u2069"},
      {"anything else", []() -> JobResult<int> { throw 7; }, "Something went wrong unexpectedly."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<JobResult<int>> seen;
    task::spawn([&, this]() -> task::Task<void> {
      seen = co_await run_job<int>(c.job);
      quit();
    });
    ASSERT_TRUE(run());
    ASSERT_TRUE(seen.has_value());
    ASSERT_FALSE(seen->has_value());
    EXPECT_EQ(seen->error(), c.expected);
  }
}

// A flag set before the job starts keeps it from running; one set while it
// runs (the job sets it itself here, as a user would mid-way) turns its
// result into the cancelled text; an untouched flag lets the result through.
TEST_F(JobTest, CancelledJobsNeverRunOrDeliverTheCancelledText) {
  struct Case {
    const char* name;
    bool cancel_before;
    bool cancel_inside;
    bool expect_ran;
    bool expect_value;
  };
  const Case cases[] = {
      {"untouched", false, false, true, true},
      {"before", true, false, false, false},
      {"while running", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> ran = false;
    std::optional<JobResult<int>> seen;
    CancelFlag cancel;
    if (c.cancel_before) cancel.cancel();
    task::spawn([&, this]() -> task::Task<void> {
      seen = co_await run_job<int>(
          [&ran, inside = c.cancel_inside](const CancelFlag& flag) -> JobResult<int> {
            ran = true;
            if (inside) flag.cancel();
            return 7;
          },
          cancel);
      quit();
    });
    ASSERT_TRUE(run());
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(ran.load(), c.expect_ran);
    ASSERT_EQ(seen->has_value(), c.expect_value);
    if (c.expect_value) {
      EXPECT_EQ(**seen, 7);
    } else {
      EXPECT_EQ(seen->error(), job_cancelled_text());
    }
  }
}

}  // namespace
}  // namespace zv::task

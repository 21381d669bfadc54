#include "zvlogic/view/changing_run.h"

#include <gtest/gtest.h>

namespace zv::document {
namespace {

TEST(ChangingRun, Verdicts) {
  struct Case {
    bool has_result, cancelled;
    std::uint64_t recorded, now;
    bool failed, changed;
    ChangeVerdict expected;
  };
  const Case cases[] = {
      {false, false, 3, 4, false, false, ChangeVerdict::NoResult},
      {true, true, 3, 3, false, true, ChangeVerdict::Cancelled},  // withdrawn wins
      {false, true, 3, 3, false, false, ChangeVerdict::Cancelled},
      {true, false, 3, 4, false, true, ChangeVerdict::Stale},
      {true, false, 3, 4, true, false, ChangeVerdict::Stale},  // stale before failed
      {true, false, 3, 3, true, false, ChangeVerdict::Failed},
      {true, false, 3, 3, false, false, ChangeVerdict::Unchanged},
      {true, false, 3, 3, false, true, ChangeVerdict::Reload},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(change_verdict(c.has_result, c.cancelled, c.recorded, c.now, c.failed, c.changed),
              c.expected)
        << int(c.expected);
  }
  EXPECT_EQ(fixed_report(ChangeVerdict::NoResult).key, "engine.error.parse");
  EXPECT_EQ(fixed_report(ChangeVerdict::Stale).key, "doc.staleResult");
  EXPECT_TRUE(fixed_report(ChangeVerdict::Reload).key.empty());
}

TEST(ChangingRun, ReadOnlyTextSaysWhy) {
  EXPECT_EQ(read_only_text(CoreErrorKind::Parse),
            "This PDF can be viewed but not changed. The PDF is damaged or can't be read.");
  EXPECT_EQ(read_only_text(CoreErrorKind::LimitExceeded), read_only_text(CoreErrorKind::Parse));
}

}  // namespace
}  // namespace zv::document

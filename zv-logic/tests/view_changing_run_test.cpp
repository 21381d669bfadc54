#include "zvlogic/view/changing_run.h"

#include <gtest/gtest.h>

#include <utility>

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

// The end of a tool run from what its worker answered (no answer: the
// operation failed unexpectedly), the generations and the reload: a lost
// answer first, then a stale one, then the rest.
TEST(ChangingRun, RunVerdicts) {
  enum class Reply { Changed, Unchanged, Failed, Aborted };
  struct Case {
    Reply reply;
    std::uint64_t then, now;
    bool reloaded;
    RunVerdict expected;
  };
  using K = RunVerdictKind;
  const Case cases[] = {
      {Reply::Aborted, 3, 3, false, {K::Failure, "engine.error.parse"}},
      {Reply::Aborted, 3, 4, false, {K::Failure, "engine.error.parse"}},  // before stale
      {Reply::Changed, 3, 4, true, {K::Failure, "doc.staleResult"}},
      {Reply::Unchanged, 3, 4, false, {K::Failure, "doc.staleResult"}},
      {Reply::Failed, 3, 4, false, {K::Failure, "doc.staleResult"}},
      {Reply::Failed, 3, 3, false, {K::Failure, ""}},
      {Reply::Unchanged, 3, 3, false, {K::Success, ""}},
      {Reply::Changed, 3, 3, true, {K::Success, ""}},
      {Reply::Changed, 3, 3, false, {K::Failure, kReloadFailedKey}},
  };
  for (const Case& c : cases) {
    const ChangeVerdict v = change_verdict(c.reply != Reply::Aborted, false, c.then, c.now,
                                           c.reply == Reply::Failed, c.reply == Reply::Changed);
    EXPECT_EQ(run_verdict(v, c.reloaded), c.expected) << int(c.reply) << " " << c.now;
  }
  EXPECT_EQ(run_verdict(ChangeVerdict::Cancelled, true).kind, K::Silent);
}

// A failure's tone: a stale change and a refused reload are told apart from
// the failures whose text is the only report.
TEST(ChangingRun, FailureTones) {
  const std::pair<ChangeVerdict, ChangeTone> cases[] = {
      {ChangeVerdict::Stale, ChangeTone::Stale},
      {ChangeVerdict::Reload, ChangeTone::ReloadRefused},
      {ChangeVerdict::NoResult, ChangeTone::Danger},
      {ChangeVerdict::Failed, ChangeTone::Danger},
  };
  for (const auto& [verdict, tone] : cases) {
    EXPECT_EQ(failure_tone(verdict), tone) << int(verdict);
  }
}

TEST(ChangingRun, ReadOnlyTextSaysWhy) {
  EXPECT_EQ(read_only_text(CoreErrorKind::Parse),
            "This PDF can be viewed but not changed. The PDF is damaged or can\u2019t be read.");
  EXPECT_EQ(read_only_text(CoreErrorKind::LimitExceeded), read_only_text(CoreErrorKind::Parse));
}

}  // namespace
}  // namespace zv::document

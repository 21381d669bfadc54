// How a document-changing run ends, decided from what came back: toolkit-
// free, so the verdicts and their texts are tested without a window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zvcore/types.h"

namespace zv::document {

// The tone a report is shown in (a status line's style; toasts show them
// all alike). Two failures are told apart for a starter that reports them
// its own way: a change that went stale, and new bytes the reload refused
// (the reload has alerted already). Who has no use for the difference shows
// both as Danger.
enum class ChangeTone : std::uint8_t { Success, Danger, Stale, ReloadRefused };

enum class ChangeVerdict : std::uint8_t {
  NoResult,   // the worker gave no answer
  Cancelled,  // the starter withdrew it
  Stale,      // another load happened meanwhile
  Failed,     // the core's error
  Unchanged,  // the document stays as it is; the job's message is reported
  Reload,     // new bytes to adopt
};

// `recorded_generation` is the edit generation taken when the job started;
// `failed` and `changed` describe a result (and are ignored without one).
ChangeVerdict change_verdict(bool has_result, bool cancelled, std::uint64_t recorded_generation,
                             std::uint64_t generation_now, bool failed, bool changed);

// The catalog key reported for the verdicts that have a fixed text
// (NoResult, Stale; both are failures); empty for the others.
struct FixedReport {
  std::string_view key;
};
FixedReport fixed_report(ChangeVerdict verdict);

// How a run ends for the one who started it: a text to show in a tone, or
// nothing at all.
enum class RunVerdictKind : std::uint8_t { Success, Failure, Silent };
struct RunVerdict {
  RunVerdictKind kind = RunVerdictKind::Silent;
  // The catalog key of a fixed text; empty for the job's own message
  // (Success) or the text of the core error's kind (Failure).
  std::string_view key;
  bool operator==(const RunVerdict&) const = default;
};
// The end of a run: a Reload verdict ends on whether the reload took
// (`reloaded`, ignored for the others).
RunVerdict run_verdict(ChangeVerdict verdict, bool reloaded);
// The tone of a Failure run's report from its verdict.
ChangeTone failure_tone(ChangeVerdict verdict);

// What a tab says, once when it opens and again when a change is asked of
// it, of a document the core cannot load (why: the core's error kind): it
// can be viewed, searched, copied, printed and saved as a copy, but not
// changed.
std::string read_only_text(CoreErrorKind why);

// Reported when adopting the new bytes failed.
inline constexpr std::string_view kReloadFailedKey =
    "No se pudo recargar el documento tras aplicar el cambio.";

}  // namespace zv::document

/*
 * Decides in two steps how a document-changing run ends. First change_verdict sorts what came back
 * into one verdict; for Reload the caller then has to try the reload, because run_verdict needs
 * its outcome to choose between success and failure. The functions hold no state and return
 * catalog keys rather than translated text, except for the read-only notice, which is translated
 * here.
 */
#include "zvlogic/view/changing_run.h"

#include "zvlogic/i18n.h"
#include "zvlogic/view/error_text.h"

namespace zv::document {

ChangeVerdict change_verdict(bool has_result, bool cancelled, std::uint64_t recorded_generation,
                             std::uint64_t generation_now, bool failed, bool changed) {
  // The order matters. A withdrawn run stays silent even if a result arrived, and the result's
  // flags mean nothing until one is known to exist. Staleness goes before failure, so an error
  // about content that has since been replaced is not reported as the core's.
  if (cancelled) return ChangeVerdict::Cancelled;
  if (!has_result) return ChangeVerdict::NoResult;
  if (recorded_generation != generation_now) return ChangeVerdict::Stale;
  if (failed) return ChangeVerdict::Failed;
  return changed ? ChangeVerdict::Reload : ChangeVerdict::Unchanged;
}

FixedReport fixed_report(ChangeVerdict verdict) {
  switch (verdict) {
    case ChangeVerdict::NoResult:
      return {"engine.error.parse"};
    case ChangeVerdict::Stale:
      return {"doc.staleResult"};
    case ChangeVerdict::Cancelled:
    case ChangeVerdict::Failed:
    case ChangeVerdict::Unchanged:
    case ChangeVerdict::Reload:
      break;
  }
  return {};
}

RunVerdict run_verdict(ChangeVerdict verdict, bool reloaded) {
  switch (verdict) {
    case ChangeVerdict::Cancelled:
      return {RunVerdictKind::Silent, {}};
    case ChangeVerdict::NoResult:
    case ChangeVerdict::Stale:
      // Taking the key from fixed_report keeps both functions on the same text for these verdicts.
      return {RunVerdictKind::Failure, fixed_report(verdict).key};
    case ChangeVerdict::Failed:
      return {RunVerdictKind::Failure, {}};
    case ChangeVerdict::Unchanged:
      return {RunVerdictKind::Success, {}};
    case ChangeVerdict::Reload:
      return reloaded ? RunVerdict{RunVerdictKind::Success, {}}
                      : RunVerdict{RunVerdictKind::Failure, kReloadFailedKey};
  }
  // A value outside the enum ends here as Silent with an empty key, the defaults of RunVerdict.
  return {};
}

ChangeTone failure_tone(ChangeVerdict verdict) {
  switch (verdict) {
    case ChangeVerdict::Stale:
      return ChangeTone::Stale;
    case ChangeVerdict::Reload:
      return ChangeTone::ReloadRefused;
    case ChangeVerdict::NoResult:
    case ChangeVerdict::Cancelled:
    case ChangeVerdict::Failed:
    case ChangeVerdict::Unchanged:
      break;
  }
  return ChangeTone::Danger;
}

std::string read_only_text(CoreErrorKind why) {
  return i18n::fill_placeholders(i18n::tr("doc.readOnly"),
                                 {std::string(tools_panel::engine_error_text(why))});
}

}  // namespace zv::document

/*
 * Signs a PDF with the identity of a PKCS#12 file and gives every ending back as a value. The
 * coroutine moves the job to a worker, where a wrapper turns exceptions into Aborted around a
 * straight run of steps. A step that reports an error ends that run with a text to show.
 */
#include "zvapp/cert_sign/job.h"

#include <ctime>
#include <system_error>
#include <utility>

#include "zvapp/files/read_write.h"
#include "zvlogic/job.h"
#include "zvlogic/signer.h"
#include "zvlogic/storage.h"
#include "zvlogic/view/cert_sign.h"

namespace zv::cert_sign {
namespace {

std::expected<Bytes, std::string> read_one(const std::filesystem::path& path,
                                           std::uint64_t max_bytes) {
  auto read = files::read_files_now({path}, max_bytes);
  if (!read) return std::unexpected(std::move(read.error()));
  // One path was asked for, so the front entry is its content.
  return std::move(read->front().contents);
}

CertSignOutcome sign_steps(CertSignJob& job) {
  auto pdf = read_one(job.pdf, max_pdf_bytes());
  if (!pdf) return Failed{std::move(pdf.error())};
  const Failed unreadable{signing_error_message({signer::CertSignError::Kind::ImportFailed, {}})};
  // A certificate file past the signer's size is never read.
  auto p12 = read_one(job.p12, signer::kMaxPkcs12Bytes);
  // The read error is dropped for the import text, while the PDF's own error above is passed on.
  if (!p12) return unreadable;
  auto identity = signer::load_identity(*p12, job.passphrase);
  // Cleared before the result is checked, so a failed import drops the passphrase too.
  job.passphrase = SecretString();
  if (!identity) return Failed{signing_error_message(identity.error())};
  const signer::CertSignRequest request{
      .reason = job.reason, .location = job.location, .signing_time = job.signing_time};
  auto signed_pdf = signer::sign_pdf(*pdf, *identity, request);
  if (!signed_pdf) return Failed{signing_error_message(signed_pdf.error())};
  const std::time_t now = std::time(nullptr);
  // std::time gives -1 on failure, which cast to unsigned would be a huge time; it becomes 0
  // instead.
  const std::uint64_t seconds = now > 0 ? static_cast<std::uint64_t>(now) : 0;
  return Signed{std::move(*signed_pdf), identity_label(identity->subject, identity->issuer),
                expired(identity->not_after, seconds)};
}

}  // namespace

std::uint64_t max_pdf_bytes() {
  // A whole-read limit of 8 GiB gives 4 GiB here.
  return storage::whole_read_limit() / 2;
}

CertSignOutcome sign_pdf_job(CertSignJob job) {
  try {
    return sign_steps(job);
  } catch (...) {
    return Aborted{};
  }
}

task::Task<CertSignOutcome> run_sign_job(CertSignJob job) {
  auto running = task::run_job<CertSignOutcome>(
      [job = std::move(job)]() mutable -> task::JobResult<CertSignOutcome> {
        // The lambda is mutable so that the captured job can be moved on, not copied.
        return sign_pdf_job(std::move(job));
      });
  task::JobResult<CertSignOutcome> outcome = co_await std::move(running);
  if (!outcome) co_return Aborted{};
  co_return std::move(*outcome);
}

}  // namespace zv::cert_sign

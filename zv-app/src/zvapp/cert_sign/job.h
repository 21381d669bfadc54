// The signing window's worker: reads the PDF and the PKCS#12 file, loads the
// identity and signs, in one pass that stops at the first failure. No widgets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "zvcore/secret.h"
#include "zvcore/types.h"
#include "zvlogic/task.h"

namespace zv::cert_sign {

// What the worker owns; the passphrase is dropped once the identity is read.
struct CertSignJob {
  std::filesystem::path pdf;
  std::filesystem::path p12;
  SecretString passphrase;
  std::string reason;
  std::string location;
  std::int64_t signing_time = 0;  // 0: now
};

struct Signed {
  Bytes pdf;
  std::string identity_label;
  bool expired = false;
};
struct Failed {
  std::string text;  // ready to show
};
struct Aborted {};
using CertSignOutcome = std::variant<Signed, Failed, Aborted>;

// The largest PDF the worker reads: a quarter of the machine's memory, as
// signing holds the file and its signed copy at once. A larger one is
// refused before it is read, with the text of a file too large to read.
std::uint64_t max_pdf_bytes();

// The worker body. Files are read only when they are regular files, so a
// FIFO or a device picked in the chooser fails at once with the system's
// text instead of blocking or filling memory.
CertSignOutcome sign_pdf_job(CertSignJob job);

// The same on a worker thread; a job that gave nothing comes back Aborted.
task::Task<CertSignOutcome> run_sign_job(CertSignJob job);

}  // namespace zv::cert_sign

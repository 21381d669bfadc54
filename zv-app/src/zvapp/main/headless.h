// The headless run as the process carries it out: the run itself, the
// written paths on standard output, the report on standard error and, when
// asked, a desktop notification.
#pragma once

#include <string>
#include <vector>

#include "zvlogic/cli.h"

namespace zv::headless {

// Runs the request and returns the exit status: 1 when the report holds an
// error line, else 0.
int run(const cli::ServiceRequest& request);

// The notification's body: the file names of the outputs, then the report
// text, one per line.
std::string notification_body(const cli::ServiceReport& report);

}  // namespace zv::headless

// SPDX-License-Identifier: MIT
#include "results/results_relay.h"

#include <iostream>
#include <utility>

#include "pc/output_file.h"

namespace warptrail {

ResultsRelay::ResultsRelay(std::unique_ptr<Host> inner, std::string path,
                           std::function<void(const std::string& message)> report)
    : HostRelay(*inner),
      inner_(std::move(inner)),
      path_(std::move(path)),
      report_(std::move(report)),
      log_([this] { return now_ns(); }) {
    if (!file_.open(path_, OutputFile::Kind::Replace)) {
        if (file_.interrupted()) {
            outputs_ok_ = false;  // the program stops: no message
        } else {
            report_failure(file_.reason());
        }
    }
}

void ResultsRelay::report_failure(const std::string& reason) {
    outputs_ok_ = false;
    const std::string message = output_failure("results", path_, reason);
    if (report_) {
        report_(message);
    } else {
        std::cerr << message << "\n";
    }
}

void ResultsRelay::finish(const ProgramEnd& end) {
    // Standard output ("-") is written through where it is: a pipe, a terminal or a file the shell appends
    // to.
    if (outputs_ok_ && file_.is_open()) {
        if (!file_.write(results_json(log_.results(end))) || !file_.finish()) report_failure(file_.reason());
    }
    HostRelay::finish(end);
}

}  // namespace warptrail

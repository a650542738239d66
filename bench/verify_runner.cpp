// SPDX-License-Identifier: MIT
// What one verification costs the server through the process runner: the real warptrail-verify started
// with posix_spawn, a recording on its standard input, its results read and parsed. Prints the wall time
// (start to results) and the child's CPU time, median and p99, for a recording file (default: the short
// example game made a recording).
//
// Usage: bench_verify_runner --verifier PATH [--recording FILE] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/core/verifier.h"

namespace {

using namespace warptrail::server;

double percentile(std::vector<double> values, int percent) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

}  // namespace

int main(int argc, char** argv) {
    std::string verifier_path;
    std::string recording_path = std::string(WARPTRAIL_SOURCE_DIR) + "/docs/examples/short-game.txt";
    bool example = true;
    int runs = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--verifier") {
            verifier_path = argv[i + 1];
        } else if (option == "--recording") {
            recording_path = argv[i + 1];
            example = false;
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    if (verifier_path.empty() || argc % 2 == 0) {
        std::fprintf(stderr, "usage: bench_verify_runner --verifier PATH [--recording FILE] [--runs N]\n");
        return 2;
    }
    std::ifstream file(recording_path);
    std::stringstream text;
    text << file.rdbuf();
    std::string recording = text.str();
    // The example is a plain script: given the recording header and an end line, it is a recording.
    if (example)
        recording = "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000\n" + recording +
                    "# warptrail end: 90000 normal\n";

    std::unique_ptr<Verifier> verifier = make_process_verifier(verifier_path, VerifierLimits{});
    std::vector<double> wall_ms, cpu_ms;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        VerifyOutcome outcome = verifier->verify(recording);
        wall_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu_ms.push_back(outcome.cpu_seconds * 1000.0);
        if (outcome.status != VerifyStatus::Verified) {
            std::fprintf(stderr, "bench_verify_runner: not verified: %s\n", outcome.reason.c_str());
            return 1;
        }
    }
    std::printf("=== one verification through the process runner (%d runs, %zu bytes of recording) ===\n",
                runs, recording.size());
    std::printf("  wall, start to results parsed: median %.1f ms, p99 %.1f ms\n", percentile(wall_ms, 50),
                percentile(wall_ms, 99));
    std::printf("  the verifier's CPU (user + system): median %.1f ms, p99 %.1f ms\n", percentile(cpu_ms, 50),
                percentile(cpu_ms, 99));
    return 0;
}

// SPDX-License-Identifier: MIT
// warptrail-server as a process of the tests: started on a free loopback port with the arguments given, its
// output and log in a scratch folder, stopped with SIGTERM (or killed) at the end; a recorded game to submit
// and a stub verifier for what the real one cannot be made to do.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

extern char** environ;

namespace warptrail::server {

using namespace std::chrono_literals;

// A game recorded with the standard count: skill 3, a crash after 140 steps, a new best, initials typed.
inline std::string recording(const std::string& initials_keys = "\"abc\"",
                             const std::string& header_options = "",
                             const std::string& end = "# warptrail end: 90000 normal\n") {
    return "# warptrail recording: --format 2 --clock 10:00:00.00 --count-us 1000" + header_options +
           "\n500 Space\n1000 \"3\" Enter\n1500 \"8\" Enter\n2000 \"1\" Enter\n4000 Right\n5500 Down\n7000 "
           "Left\n"
           "60000 " +
           initials_keys + " Enter\n80000 \"n\"\n" + end;
}

// The recording with one key half a second later: another play (other initials alone would be the same
// game), scoring 149 where recording() scores 140.
inline std::string another_play(std::string recording) {
    recording.replace(recording.find("7000 Left"), 9, "7500 Left");
    return recording;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An HTTP client of a server on this machine's loopback port: a connection within 5 s, an answer within 30 s
// (a replay on a busy machine may take that long).
inline httplib::Client loopback_client(std::uint16_t port) {
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(5);
    http.set_read_timeout(30);
    return http;
}

// The program, started with its arguments; stopped with SIGTERM at the end of the test unless stopped before.
class ServerProcess final {
  public:
    // `name` names its files in the scratch folder (NAME.out, NAME.log), for several servers in one test.
    ServerProcess(const ScratchDir& scratch, std::vector<std::string> arguments,
                  const std::string& name = "server")
        : log_(scratch.file(name + ".log")) {
        const std::string out = scratch.file(name + ".out");
        std::vector<std::string> all = {WARPTRAIL_SERVER, "--listen", "127.0.0.1:0", "--allow-root"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& each : all) argv.push_back(each.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        // The bound port is printed once the server listens.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (port_ == 0 && std::chrono::steady_clock::now() < deadline && pid_ > 0 && running()) {
            const std::string printed = read_file(out);
            if (const std::size_t at = printed.find("http://127.0.0.1:");
                at != std::string::npos && printed.find('\n', at) != std::string::npos)
                port_ = static_cast<std::uint16_t>(std::stoi(printed.substr(at + 17)));
            else
                std::this_thread::sleep_for(20ms);
        }
    }
    ~ServerProcess() {
        if (pid_ > 0 && status_ < 0) stop();
    }

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool running() {
        if (status_ >= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }
    // SIGTERM, then its exit status (-1 when it did not exit within the bound and was killed).
    int stop(std::chrono::seconds bound = 30s) {
        if (status_ < 0) kill(pid_, SIGTERM);
        return wait(bound);
    }
    int wait(std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = 0xFFFF;
            return -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string log() const { return read_file(log_); }
    // SIGKILL: no time to finish anything, as when the machine or the process dies.
    void kill9() {
        if (status_ >= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }

    httplib::Client client() const { return loopback_client(port_); }

  private:
    std::string log_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::uint16_t port_ = 0;
};

// The lines of a stub verifier (Python) that answer a one-round game whose score is the recording's length.
// Each text is a play of its own (the board keeps one game per play). `text` is read and zlib imported.
inline constexpr const char* kStubAnswer =
    R"(start = zlib.crc32(text.encode())
round = {"start_ms": start, "crash_ms": start + 10, "skill": 3, "background": 0, "palette": 0, "score": len(text),
         "targets": 0, "steps": 1, "new_best": False, "initials": None}
print(json.dumps({"version": 1, "rounds": [round], "end": "normal", "message": None,
                  "recording": {"format": 2, "clock": "10:00:00.00", "count_us": 1000, "end_ms": 10,
                                "canonical": text}}))
)";

// A verifier that crashes on a recording holding "crash", takes two seconds on one holding "slow", and
// otherwise answers a one-round game whose score is the recording's length.
inline std::string write_stub_verifier(const ScratchDir& scratch) {
    const std::string path = scratch.file("stub-verify");
    std::ofstream(path) << R"(#!/usr/bin/python3
import json, os, signal, sys, time, zlib
text = sys.stdin.read()
if "crash" in text:
    os.kill(os.getpid(), signal.SIGSEGV)
if "slow" in text:
    time.sleep(2)
)" + std::string(kStubAnswer);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

}  // namespace warptrail::server

// SPDX-License-Identifier: MIT
#include "app/submit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "kept/settings.h"
#include "pc/output_file.h"
#include "text/printable.h"

namespace warptrail {

// Sees that a game played for the board gets recorded, then picks that recording and sends it.
// prepare_submit runs before the game and may put a new path into the options; recording_to_post
// and send_to_board come after it. The options carry the state between them: made_to_send
// remembers the path chosen here, and a match with the recording output later marks the file as
// one that may be removed.
Result<Done> prepare_submit(Options& options, bool kept) {
    if (!options.submit.board || options.submit.sends_file_only(options.run)) return Done{};
    std::string& recording = options.run.outputs[static_cast<std::size_t>(Output::Recording)];
    if (!recording.empty() || kept) return Done{};
    const std::string folder = unsent_folder(user_folders_from_environment()).string();
    if (folder.empty())
        return usage_error(
            "--submit: neither XDG_DATA_HOME nor HOME names a folder to record the game in; "
            "give --record FILE");
    std::error_code error;
    // The error is not looked at: if the parent is still missing, mkdir below fails too and its
    // reason is told.
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return StartError{"--submit: cannot make the folder '" + printable(folder) +
                              "' to record the game in: " + reason_of_errno(errno) + "; give --record FILE",
                          kExitOutput};
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // In UTC, so the name does not hang on the time zone. The stamp is 8 digits, a hyphen and 6
    // digits: 15 characters and the final null, well within 32.
    gmtime_r(&now, &parts);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    // A name no other run takes (the process id), and none there already.
    for (int n = 0;; ++n) {
        std::string path = folder + "/game-" + stamp + "-" + std::to_string(::getpid()) +
                           (n == 0 ? "" : "-" + std::to_string(n)) + ".rec";
        struct stat st {};
        // lstat looks at a link itself, so a dangling link counts as a taken name. After
        // game-STAMP-42.rec the next tried is game-STAMP-42-1.rec.
        if (::lstat(path.c_str(), &st) != 0) {
            recording = path;
            options.submit.made_to_send = path;
            return Done{};
        }
    }
}

std::string recording_to_post(const Options& options, const KeptSink* kept) {
    const std::string& recorded = options.run.output(Output::Recording);
    if (!recorded.empty() || kept == nullptr) return recorded;
    return kept->whole_recording().value_or("");
}

bool recording_made_to_send(const Options& options) {
    // Without this test two empty paths would match when the game was only kept.
    return !options.submit.made_to_send.empty() &&
           options.submit.made_to_send == options.run.output(Output::Recording);
}

int send_to_board(const Options& options, const std::string& path, const std::string* bytes,
                  bool remove_when_taken) {
    Submission submission;
    // The board must be set: it is read without a check.
    submission.board = *options.submit.board;
    submission.name = options.submit.name;
    submission.tokens_path = claim_tokens_file(user_folders_from_environment()).string();
    submission.kept_at = path;
    if (bytes != nullptr) {
        submission.recording = *bytes;
    } else {
        std::string why;
        std::optional<std::string> read = read_script_file(path, why);
        if (!read) {
            std::cerr << "warptrail: the game is not sent: cannot read the recording '" << printable(path)
                      << "': " << why << "\n";
            return kExitSubmit;
        }
        submission.recording = std::move(*read);
    }
    std::cerr << "warptrail: sending the game to " << printable(submission.board.base, kFirstLine) << "\n";
    const SubmitOutcome outcome = submit_game(submission);
    for (const std::string& warning : outcome.warnings) std::cerr << "warptrail: " << warning << "\n";
    // Returning here leaves the file in place, so a game not taken is not lost.
    if (!outcome.accepted) {
        for (const std::string& line : outcome.lines) std::cerr << "warptrail: " << line << "\n";
        return kExitSubmit;
    }
    if (remove_when_taken) ::unlink(path.c_str());
    std::string text;
    for (const std::string& line : outcome.lines) text += line + "\n";
    // The board has the game by now, so a failure to print gives kExitOutput, not kExitSubmit.
    if (const int error = write_whole(STDOUT_FILENO, text); error != 0) {
        std::cerr << "warptrail: cannot write the board's answer to standard output: "
                  << reason_of_errno(error) << "\n";
        return kExitOutput;
    }
    return kExitNormal;
}

}  // namespace warptrail

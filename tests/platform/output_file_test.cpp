// SPDX-License-Identifier: MIT
#include "pc/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace warptrail {

// Test cases over the two kinds show the kind's name.
void PrintTo(OutputFile::Kind kind, std::ostream* os) {
    *os << (kind == OutputFile::Kind::Replace  ? "Replace"
            : kind == OutputFile::Kind::Stream ? "Stream"
                                               : "Lines");
}

namespace {

namespace fs = std::filesystem;

// Reads bytes unchanged until the end of the file; on a FIFO that means until the writer closes
// it. A file that cannot be opened reads as empty, so a test for emptiness alone does not prove
// that it exists.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file when the function returns.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A directory of its own for each test's files, removed afterwards.
class OutputFiles : public ::testing::Test {
  protected:
    // Names in the directory, so a test can see that no temporary file was left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
        // Directory order is unspecified, so the names are sorted to be comparable with a fixed
        // list.
        std::sort(found.begin(), found.end());
        return found;
    }

    ScratchDir dir_{"output_file_test"};
};

TEST_F(OutputFiles, ReplaceShowsNoHalfFileAndKeepsTheOldPermissions) {
    const fs::path target = dir_ / "shot.png";
    // Longer than the new content, so a mere overwrite would leave a visible tail.
    write_file(target, "the old picture, longer than the new one");
    ::chmod(target.c_str(), 0640);

    OutputFile file;
    ASSERT_TRUE(file.open(target, OutputFile::Kind::Replace));
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.flush());
    // Even flushed bytes stay out of the target until finish() puts the whole file in place.
    EXPECT_EQ(read_file(target), "the old picture, longer than the new one");
    ASSERT_TRUE(file.finish()) << file.reason();

    EXPECT_EQ(read_file(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"shot.png"});
}

TEST_F(OutputFiles, ANewFileGetsThePermissionsOfTheUmask) {
    // The umask clears bits from 0666: without 027 that is 0640. It belongs to the whole process,
    // so the old one is restored before any assertion can leave the test.
    const mode_t old_mask = ::umask(027);
    OutputFile file;
    const bool ok =
        file.open(dir_ / "new.txt", OutputFile::Kind::Replace) && file.write("x") && file.finish();
    ::umask(old_mask);
    ASSERT_TRUE(ok) << file.reason();
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OutputFiles, AnAbandonedFileLeavesTheOldOneAndNoTemporary) {
    const fs::path target = dir_ / "pixels.pgm";
    write_file(target, "old");
    {
        // Leaving the inner scope without finish() is what abandons the output, so the destructor
        // has to clean up.
        OutputFile file;
        ASSERT_TRUE(file.open(target, OutputFile::Kind::Replace));
        ASSERT_TRUE(file.write(std::string(200'000, 'n')));
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"pixels.pgm"});
}

// Follows the target through three states: untouched after open(), emptied and refilled by the
// first write once flushed, and extended by the next. The text is visible under the real name
// before finish(), unlike with Replace.
TEST_F(OutputFiles, StreamEmptiesTheFileWithItsFirstBytesAndWritesInPlaceAsItGoes) {
    const fs::path target = dir_ / "trace.txt";
    write_file(target, "an old trace\n");
    OutputFile file;
    ASSERT_TRUE(file.open(target, OutputFile::Kind::Stream));
    EXPECT_EQ(read_file(target), "an old trace\n");  // a run that fails to start leaves it so
    ASSERT_TRUE(file.write("0 tone 1000 16\n"));
    ASSERT_TRUE(file.flush());
    EXPECT_EQ(read_file(target), "0 tone 1000 16\n");  // a run killed now leaves this much
    ASSERT_TRUE(file.write("0 end normal\n"));
    ASSERT_TRUE(file.finish());
    EXPECT_EQ(read_file(target), "0 tone 1000 16\n0 end normal\n");
    EXPECT_EQ(names(), std::vector<std::string>{"trace.txt"});
}

TEST_F(OutputFiles, AnUnwrittenFileThatOpenMadeGoesAgainAndAnOldOneStaysAsItWas) {
    write_file(dir_ / "old.txt", "keep");
    for (const OutputFile::Kind kind : {OutputFile::Kind::Stream, OutputFile::Kind::Lines}) {
        // Both outputs are destroyed at the end of each round, so the second kind again finds
        // new.txt missing and has to create it.
        OutputFile made;
        OutputFile old;
        ASSERT_TRUE(made.open(dir_ / "new.txt", kind));
        ASSERT_TRUE(old.open(dir_ / "old.txt", kind));
        EXPECT_EQ(names(), (std::vector<std::string>{"new.txt", "old.txt"}));
    }
    EXPECT_EQ(names(), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(read_file(dir_ / "old.txt"), "keep");
    // Finished with nothing written, the output is there, empty.
    OutputFile empty;
    ASSERT_TRUE(empty.open(dir_ / "old.txt", OutputFile::Kind::Stream));
    // Finishing counts as producing an output, so the old "keep" is emptied although write() was
    // not called.
    ASSERT_TRUE(empty.finish());
    EXPECT_EQ(read_file(dir_ / "old.txt"), "");
}

// Runs `body` with the file size limited to `limit_bytes` (a write past it fails with EFBIG, SIGXFSZ
// ignored), then lifts the limit again.
void with_file_size_limit(rlim_t limit_bytes, const std::function<void()>& body) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default this signal ends the process; with it ignored, the write call returns an error
    // that OutputFile can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limit.rlim_cur = limit_bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    body();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
}

TEST_F(OutputFiles, LinesTakesBackAWriteThatDidNotFitSoTheFileEndsOnAWholeLine) {
    const fs::path target = dir_ / "game.rec";
    write_file(target, std::string(500, 'x'));  // an old recording, longer than the limit
    OutputFile file;
    ASSERT_TRUE(file.open(target, OutputFile::Kind::Lines));
    // Thirty bytes with the newline. Three lines make 90, so under the limit of 100 only 10 bytes
    // of the fourth fit.
    const std::string line = std::string(29, 'k') + "\n";
    std::vector<bool> results;
    with_file_size_limit(100, [&] {
        for (int i = 0; i < 5; ++i) results.push_back(file.write(line));
    });
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(file.reason(), "file too large");
    EXPECT_EQ(read_file(target), line + line + line);  // the fourth line's first 10 bytes are gone again
    // The limit is lifted by now, yet finish() still reports the earlier failure, and the three
    // whole lines remain.
    EXPECT_FALSE(file.finish());
    EXPECT_EQ(read_file(target), line + line + line);
}

// A second program holding an output: a child process that opens it and waits until told to end.
class OtherWriter {
  public:
    // Uses two pipes: the child reports over ready whether its open succeeded, and release_ keeps
    // it waiting. The constructor returns only after that report, so a test can rely on the file
    // being held from then on.
    OtherWriter(const fs::path& path, OutputFile::Kind kind) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release_), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(release_[1]);  // else the end of the pipe never comes
            OutputFile file;
            const char opened = file.open(path, kind) ? 'y' : 'n';
            [[maybe_unused]] const ssize_t told = ::write(ready[1], &opened, 1);
            // Blocks until the parent closes its end of release_, which keeps the output open for
            // the life of the OtherWriter. The child leaves through _exit, so it runs neither
            // destructors nor the test program's exit handlers.
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(release_[0], &byte, 1);
            ::_exit(0);
        }
        // Starts as a failure, so a child that dies without reporting fails the second check as
        // well.
        char opened = 'n';
        EXPECT_EQ(::read(ready[0], &opened, 1), 1);
        EXPECT_EQ(opened, 'y');
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // The write end must be closed before the wait: its closing is the child's signal to end, and
    // waiting first would block both processes. waitpid then collects the child so that no zombie
    // is left.
    ~OtherWriter() {
        ::close(release_[1]);
        ::close(release_[0]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

  private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST_F(OutputFiles, AFileAnotherProgramWritesIsRefusedAndLeftAlone) {
    const fs::path target = dir_ / "game.rec";
    write_file(target, "the other program's game\n");
    const OtherWriter other(target, OutputFile::Kind::Lines);
    // The message names the holder's process id, which is known only once the child has been
    // forked.
    const std::string reason = "another program (process " + std::to_string(other.pid()) + ") is writing it";
    for (const OutputFile::Kind kind : {OutputFile::Kind::Stream, OutputFile::Kind::Lines}) {
        OutputFile file;
        EXPECT_FALSE(file.open(target, kind));
        EXPECT_EQ(file.reason(), reason);
    }
    // Claiming is tried with Replace too, which the open() loop leaves out: all three kinds are
    // refused while another process holds the file.
    for (const OutputFile::Kind kind :
         {OutputFile::Kind::Replace, OutputFile::Kind::Stream, OutputFile::Kind::Lines}) {
        OutputClaim claim;
        EXPECT_EQ(claim.claim(target, kind), reason);
    }
    EXPECT_EQ(read_file(target), "the other program's game\n");
    EXPECT_EQ(names(), std::vector<std::string>{"game.rec"});
}

TEST_F(OutputFiles, AClaimLocksAnOldFileForThisProgramAlone) {
    const fs::path target = dir_ / "trace.txt";
    write_file(target, "old");
    OutputClaim claim;
    // An empty string means that the claim succeeded; otherwise the string is the reason.
    ASSERT_EQ(claim.claim(target, OutputFile::Kind::Stream), "");
    OutputFile mine;  // this program's own writer shares the lock
    ASSERT_TRUE(mine.open(target, OutputFile::Kind::Stream)) << mine.reason();
    // A second program cannot have it while the claim lasts.
    const pid_t child = ::fork();
    // The child reports only through its exit status, 0 when it was refused as expected. It uses
    // _exit so that it does not carry on with the parent's tests or run its cleanup.
    if (child == 0) {
        OutputClaim theirs;
        ::_exit(theirs.claim(target, OutputFile::Kind::Replace).starts_with("another program") ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so that is tested first and a crashed
    // child does not pass as 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(target), "old");
}

// Joins the scratch directory fixture with a kind parameter, so each TEST_P below runs once for
// each of the three kinds.
class OutputKinds : public OutputFiles, public ::testing::WithParamInterface<OutputFile::Kind> {};

TEST_P(OutputKinds, ASymbolicLinkStaysALinkAndTheFileItNamesGetsTheContent) {
    write_file(dir_ / "real.png", "old content, longer");
    // The link's target is relative and resolves from the link's own directory. Content must go to
    // real.png; putting a new file under the name shot.png would destroy the link.
    fs::create_symlink("real.png", dir_ / "shot.png");
    OutputFile file;
    ASSERT_TRUE(file.open(dir_ / "shot.png", GetParam()));
    ASSERT_TRUE(file.write("picture"));
    ASSERT_TRUE(file.finish()) << file.reason();
    EXPECT_TRUE(fs::is_symlink(dir_ / "shot.png"));
    EXPECT_EQ(read_file(dir_ / "real.png"), "picture");
    EXPECT_EQ(names(), (std::vector<std::string>{"real.png", "shot.png"}));
}

TEST_P(OutputKinds, AFifoIsWrittenThroughToItsReader) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits for a reader, so the reader needs a thread of its own,
    // started first. It returns only when the writing end closes.
    std::thread reader([&] { received = read_file(fifo); });
    OutputFile file;
    // The result is kept and checked after the join, because an assertion that returned here would
    // destroy a running thread and terminate the program.
    const bool ok = file.open(fifo, GetParam()) && file.write("through the pipe") && file.finish();
    reader.join();
    EXPECT_TRUE(ok) << file.reason();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

TEST_P(OutputKinds, DevNullStaysADevice) {
    OutputFile file;
    ASSERT_TRUE(file.open("/dev/null", GetParam())) << file.reason();
    ASSERT_TRUE(file.write("nothing"));
    ASSERT_TRUE(file.finish()) << file.reason();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

struct FailureCase {
    const char* name;
    // A function and not a path, because the scratch directory is known only when the test runs.
    std::function<fs::path(const fs::path& dir)> target;
    const char* reason;
};

TEST_P(OutputKinds, FailuresSayWhyAndLeaveNothingBehind) {
    const FailureCase cases[] = {
        {"missing directory", [](const fs::path& dir) { return dir / "no-such-dir" / "x.png"; },
         "no such directory"},
        {"a directory", [](const fs::path& dir) { return dir / "sub"; }, "is a directory"},
        {"a link to a directory", [](const fs::path& dir) { return dir / "link-to-sub"; }, "is a directory"},
        {"a file as directory", [](const fs::path& dir) { return dir / "plain" / "x.png"; },
         "a part of the path is not a directory"},
        {"a full disk", [](const fs::path&) { return fs::path("/dev/full"); }, "disk full"},
    };
    fs::create_directory(dir_ / "sub");
    fs::create_directory_symlink("sub", dir_ / "link-to-sub");
    write_file(dir_ / "plain", "");
    // Taken after the helper entries exist, so any difference later comes from a failed output.
    const std::vector<std::string> before = names();
    for (const FailureCase& c : cases) {
        OutputFile file;
        // The chain stops at the first failing step, so a case may fail at any of the three.
        // /dev/full can be opened, and refuses only when data is written to it.
        const bool ok = file.open(c.target(dir_), GetParam()) && file.write("data") && file.finish();
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(file.reason(), c.reason) << c.name;
        EXPECT_EQ(names(), before) << c.name;
    }
    // names() lists only the top level, so the subdirectory is examined separately.
    EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputKinds,
                         ::testing::Values(OutputFile::Kind::Replace, OutputFile::Kind::Stream,
                                           OutputFile::Kind::Lines),
                         [](const auto& case_info) {
                             // Uses PrintTo to build the suffix, since GoogleTest accepts only
                             // letters, digits and underscores in these names.
                             std::ostringstream name;
                             PrintTo(case_info.param, &name);
                             return name.str();
                         });

TEST_F(OutputFiles, CheckFindsWhatCannotBeWrittenWithoutWritingOrWaiting) {
    fs::create_directory(dir_ / "sub");
    fs::create_directory_symlink("sub", dir_ / "link-to-sub");
    write_file(dir_ / "old.png", "keep");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);  // nobody reads it: opening would wait
    const std::vector<std::string> before = names();

    // An empty result means no objection, for a path that does not exist yet as well as for an old
    // file.
    EXPECT_EQ(check_output_path(dir_ / "new.png"), "");
    EXPECT_EQ(check_output_path(dir_ / "old.png"), "");
    EXPECT_EQ(check_output_path(dir_ / "pipe"), "");
    EXPECT_EQ(check_output_path("/dev/null"), "");
    EXPECT_EQ(check_output_path(dir_ / "sub"), "is a directory");
    EXPECT_EQ(check_output_path(dir_ / "link-to-sub"), "is a directory");
    EXPECT_EQ(check_output_path(dir_ / "missing" / "x.png"), "no such directory");
    OutputClaim claim;
    // The third argument demands a regular file, which a FIFO and a device are not. Without it,
    // the same FIFO is accepted below, and without waiting for a reader.
    EXPECT_EQ(claim.claim(dir_ / "pipe", OutputFile::Kind::Lines, true), "not a regular file");
    EXPECT_EQ(claim.claim("/dev/null", OutputFile::Kind::Lines, true), "not a regular file");
    EXPECT_EQ(claim.claim(dir_ / "pipe", OutputFile::Kind::Stream), "");
    EXPECT_EQ(claim.claim(dir_ / "sub", OutputFile::Kind::Stream), "is a directory");
    EXPECT_EQ(claim.claim(dir_ / "missing" / "x.txt", OutputFile::Kind::Stream), "no such directory");
    EXPECT_EQ(claim.claim(dir_ / "new.rec", OutputFile::Kind::Lines, true), "");
    EXPECT_EQ(claim.claim(dir_ / "old.png", OutputFile::Kind::Replace), "");

    // The accepted claims on new.rec and old.png must neither create the one nor change the other.
    EXPECT_EQ(names(), before);
    EXPECT_EQ(read_file(dir_ / "old.png"), "keep");
}

}  // namespace
}  // namespace warptrail

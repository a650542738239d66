#include "platform/core/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace warptrail {

// Test cases over the two kinds show the kind's name.
void PrintTo(OutputFile::Kind kind, std::ostream* os) {
    *os << (kind == OutputFile::Kind::Replace ? "Replace" : "Stream");
}

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
        std::sort(found.begin(), found.end());
        return found;
    }

    ScratchDir dir_{"output_file_test"};
};

TEST_F(OutputFiles, ReplaceShowsNoHalfFileAndKeepsTheOldPermissions) {
    const fs::path target = dir_ / "shot.png";
    write_file(target, "the old picture, longer than the new one");
    ::chmod(target.c_str(), 0640);

    OutputFile file;
    ASSERT_TRUE(file.open(target, OutputFile::Kind::Replace));
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.flush());
    EXPECT_EQ(read_file(target), "the old picture, longer than the new one");
    ASSERT_TRUE(file.finish()) << file.reason();

    EXPECT_EQ(read_file(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"shot.png"});
}

TEST_F(OutputFiles, ANewFileGetsThePermissionsOfTheUmask) {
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
        OutputFile file;
        ASSERT_TRUE(file.open(target, OutputFile::Kind::Replace));
        ASSERT_TRUE(file.write(std::string(200'000, 'n')));
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"pixels.pgm"});
}

TEST_F(OutputFiles, StreamEmptiesTheFileAtOnceAndWritesInPlaceAsItGoes) {
    const fs::path target = dir_ / "trace.txt";
    write_file(target, "an old trace\n");
    OutputFile file;
    ASSERT_TRUE(file.open(target, OutputFile::Kind::Stream));
    EXPECT_EQ(fs::file_size(target), 0u);
    ASSERT_TRUE(file.write("0 tone 1000 16\n"));
    ASSERT_TRUE(file.flush());
    EXPECT_EQ(read_file(target), "0 tone 1000 16\n");  // a run killed now leaves this much
    ASSERT_TRUE(file.write("0 end normal\n"));
    ASSERT_TRUE(file.finish());
    EXPECT_EQ(read_file(target), "0 tone 1000 16\n0 end normal\n");
    EXPECT_EQ(names(), std::vector<std::string>{"trace.txt"});
}

class OutputKinds : public OutputFiles, public ::testing::WithParamInterface<OutputFile::Kind> {};

TEST_P(OutputKinds, ASymbolicLinkStaysALinkAndTheFileItNamesGetsTheContent) {
    write_file(dir_ / "real.png", "old content, longer");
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
    std::thread reader([&] { received = read_file(fifo); });
    OutputFile file;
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
    const std::vector<std::string> before = names();
    for (const FailureCase& c : cases) {
        OutputFile file;
        const bool ok = file.open(c.target(dir_), GetParam()) && file.write("data") && file.finish();
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(file.reason(), c.reason) << c.name;
        EXPECT_EQ(names(), before) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputKinds,
                         ::testing::Values(OutputFile::Kind::Replace, OutputFile::Kind::Stream),
                         [](const auto& case_info) {
                             return case_info.param == OutputFile::Kind::Replace ? "Replace" : "Stream";
                         });

TEST_F(OutputFiles, CheckFindsWhatCannotBeWrittenWithoutWritingOrWaiting) {
    fs::create_directory(dir_ / "sub");
    fs::create_directory_symlink("sub", dir_ / "link-to-sub");
    write_file(dir_ / "old.png", "keep");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);  // nobody reads it: opening would wait
    const std::vector<std::string> before = names();

    EXPECT_EQ(check_output_path(dir_ / "new.png"), "");
    EXPECT_EQ(check_output_path(dir_ / "old.png"), "");
    EXPECT_EQ(check_output_path(dir_ / "pipe"), "");
    EXPECT_EQ(check_output_path("/dev/null"), "");
    EXPECT_EQ(check_output_path(dir_ / "sub"), "is a directory");
    EXPECT_EQ(check_output_path(dir_ / "link-to-sub"), "is a directory");
    EXPECT_EQ(check_output_path(dir_ / "missing" / "x.png"), "no such directory");

    EXPECT_EQ(names(), before);
    EXPECT_EQ(read_file(dir_ / "old.png"), "keep");
}

}  // namespace
}  // namespace warptrail

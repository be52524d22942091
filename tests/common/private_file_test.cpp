#include "common/private_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/private_file_internal.h"
#include "tests/support/files/scratch_files.h"

namespace parlova {
namespace {

namespace fs = std::filesystem;
using test::ModeOf;
using test::NamesIn;
using test::ReadBytes;
using test::Snapshot;
using test::WriteBytes;

class PrivateFileTest : public ::testing::Test {
protected:
    // With no umask at all, every mode below is the one the writer chose, not one the umask cut.
    void SetUp() override { savedUmask_ = ::umask(0); }
    void TearDown() override { ::umask(savedUmask_); }

    test::ScratchFolder scratch_{"parlova-files"};
    const fs::path root_ = scratch_.Path();
    mode_t savedUmask_ = 0;
};

TEST_F(PrivateFileTest, FoldersItMakesAreTheUsersAloneAndOthersKeepTheirMode) {
    ASSERT_FALSE(MakePrivateFolder(root_ / "a" / "b" / "c"));
    for (const fs::path& made : {root_ / "a", root_ / "a" / "b", root_ / "a" / "b" / "c"}) {
        EXPECT_EQ(ModeOf(made), 0700u) << made;
    }
    fs::create_directory(root_ / "open");
    fs::permissions(root_ / "open", fs::perms(0755));
    ASSERT_FALSE(MakePrivateFolder(root_ / "open" / "inner"));
    EXPECT_EQ(ModeOf(root_ / "open"), 0755u);
    EXPECT_EQ(ModeOf(root_ / "open" / "inner"), 0700u);
    ASSERT_FALSE(MakePrivateFolder(root_ / "open"));  // there already: nothing to do
    EXPECT_EQ(ModeOf(root_ / "open"), 0755u);

    WriteBytes(root_ / "a-file", "x");
    const Error err = MakePrivateFolder(root_ / "a-file" / "parlova", "history folder");
    EXPECT_EQ(err.message, "Cannot create the history folder " +
                               (root_ / "a-file" / "parlova").string() + ": Not a directory");
}

TEST_F(PrivateFileTest, TheFileWrittenHoldsTheNewBytesForTheUserAloneAndNothingBeside) {
    struct Case {
        const char* name;
        const char* before;  // null: no file yet
        mode_t beforeMode;
        std::string bytes;
    } cases[] = {
        {"a new file", nullptr, 0, "api_key=K\n"},
        {"a file readable by everyone", "old\n", 0644, "new\n"},
        {"a file the user had closed to all", "old\n", 0000, "new\n"},
        {"emptied", "old\n", 0666, ""},
        {"large", "old\n", 0600, std::string(3 << 20, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root_ / c.name;
        fs::create_directory(folder);
        const fs::path file = folder / "parlova.conf";
        if (c.before != nullptr) {
            WriteBytes(file, c.before);
            fs::permissions(file, fs::perms(c.beforeMode));
        }
        ASSERT_FALSE(ReplaceFile(file, c.bytes));
        EXPECT_EQ(ReadBytes(file), c.bytes);
        EXPECT_EQ(ModeOf(file), 0600u);
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"parlova.conf"});
    }
}

TEST_F(PrivateFileTest, NothingIsWrittenThroughALinkOrIntoAPlantedFile) {
    const fs::path inside = root_ / "inside";
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside / "folder");
    WriteBytes(outside / "secret", "the user's own file\n");
    fs::permissions(outside / "secret", fs::perms(0644));
    const fs::path file = inside / "history.jsonl";

    struct Case {
        const char* name;
        std::function<void()> plant;
        bool refused;
        const char* says;  // part of the error, when refused
    } cases[] = {
        {"a link at the file to a file elsewhere",
         [&] { fs::create_symlink(outside / "secret", file); }, true,
         ": it is a symbolic link, and Parlova does not write through links"},
        {"a link at the file to a name elsewhere that does not exist",
         [&] { fs::create_symlink(outside / "new", file); }, true, "symbolic link"},
        {"a folder at the file", [&] { fs::create_directory(file); }, true,
         ": it is not a regular file"},
        {"a link at the file's old fixed temporary name",
         [&] { fs::create_symlink(outside / "secret", inside / "history.jsonl.tmp"); }, false, ""},
        {"links and a file at the first temporary names tried",
         [&] {
             fs::create_symlink(outside / "secret", inside / "t0");
             fs::create_symlink(outside / "new", inside / "t1");
             WriteBytes(inside / "t2", "planted\n");
             fs::create_symlink(outside / "folder", inside / "t3");
         },
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(inside);
        fs::create_directory(inside);
        c.plant();
        const auto outsideBefore = Snapshot(outside);
        const auto insideBefore = Snapshot(inside);

        const Error err = internal::ReplaceFileNamed(
            file, "new line\n", [](int attempt) { return "t" + std::to_string(attempt); });
        EXPECT_EQ(Snapshot(outside), outsideBefore);
        if (c.refused) {
            ASSERT_TRUE(err);
            EXPECT_EQ(err.message.rfind("Cannot write " + file.string(), 0), 0u) << err.message;
            EXPECT_NE(err.message.find(c.says), std::string::npos) << err.message;
            EXPECT_EQ(Snapshot(inside), insideBefore);
            continue;
        }
        ASSERT_FALSE(err) << err.message;
        auto expected = insideBefore;
        expected["history.jsonl"] = "file 0600 new line\n";
        EXPECT_EQ(Snapshot(inside), expected);  // what was planted is as it was
    }

    // The same with the names the program picks: a link at the old fixed name stays untouched.
    fs::remove_all(inside);
    fs::create_directory(inside);
    fs::create_symlink(outside / "secret", inside / "history.jsonl.tmp");
    const auto outsideBefore = Snapshot(outside);
    ASSERT_FALSE(ReplaceFile(file, "a\n"));
    ASSERT_FALSE(ReplaceFile(file, "b\n"));
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    EXPECT_EQ(ReadBytes(file), "b\n");
    EXPECT_EQ(NamesIn(inside), (std::vector<std::string>{"history.jsonl", "history.jsonl.tmp"}));
}

TEST_F(PrivateFileTest, ACrashAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
    const fs::path file = root_ / "replacements.txt";
    const std::string a(1 << 19, 'a');
    const std::string b(1 << 19, 'b');
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        WriteBytes(file, a);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            (void)::write(ready[1], "x", 1);
            for (int i = 0;; ++i) {
                (void)ReplaceFile(file, i % 2 == 0 ? b : a);
            }
        }
        ::close(ready[1]);
        char started = 0;
        ASSERT_EQ(::read(ready[0], &started, 1), 1);
        ::close(ready[0]);
        // The moment of the crash moves through the writer's steps from round to round.
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 397 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const std::string after = ReadBytes(file);
        EXPECT_TRUE(after == a || after == b) << after.size() << " bytes";
        // At most the one temporary the crash interrupted lies beside it.
        std::vector<std::string> names = NamesIn(root_);
        EXPECT_LE(names.size(), 2u);
        for (const std::string& name : names) {
            if (name != "replacements.txt") {
                EXPECT_EQ(name.rfind(".replacements.txt.", 0), 0u) << name;
                fs::remove(root_ / name);
            }
        }
    }
}

TEST_F(PrivateFileTest, AFullDiskLeavesTheOldFileAndSaysSo) {
    test::SmallDisk disk(root_ / "disk", 64 << 10);
    if (!disk.Unavailable().empty()) {
        GTEST_SKIP() << disk.Unavailable();
    }
    const fs::path file = root_ / "disk" / "parlova.conf";
    ASSERT_FALSE(ReplaceFile(file, "model=old\n"));
    disk.Fill();
    const Error err = ReplaceFile(file, std::string(16 << 10, 'x'));
    EXPECT_EQ(err.message, "Cannot write " + file.string() + ": No space left on device");
    EXPECT_EQ(ReadBytes(file), "model=old\n");
    EXPECT_EQ(NamesIn(root_ / "disk"), (std::vector<std::string>{"filler", "parlova.conf"}));

    disk.Free();
    ASSERT_FALSE(ReplaceFile(file, "model=new\n"));
    EXPECT_EQ(ReadBytes(file), "model=new\n");
}

}  // namespace
}  // namespace parlova

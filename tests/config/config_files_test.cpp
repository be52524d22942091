// The settings files as Parlova writes them: the user's alone, never written through a link.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/settings.h"
#include "tests/support/files/scratch_files.h"

namespace parlova {
namespace {

namespace fs = std::filesystem;
using test::ModeOf;
using test::NamesIn;
using test::Snapshot;
using test::WriteBytes;

struct Writer {
    const char* file;
    std::function<Error()> write;
};

const Writer kWriters[] = {
    {"parlova.conf",
     [] {
         // A value that differs each time, so that every call writes.
         static int round = 0;
         Settings s = LoadSettings();
         s.model.value = std::to_string(++round);
         return SaveSettings(s);
     }},
    {"replacements.txt",
     [] { return WriteFileAtomically(PathInConfigFolder("replacements.txt"), "a => b\n"); }},
};

class ConfigFilesTest : public ::testing::Test {
protected:
    // With no umask at all, every mode below is the one the writer chose.
    void SetUp() override {
        savedUmask_ = ::umask(0);
        ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
    }
    void TearDown() override {
        ::umask(savedUmask_);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    test::ScratchFolder scratch_{"parlova-config"};
    const fs::path configHome_ = scratch_.Path() / "home" / ".config";  // not there yet
    const fs::path folder_ = configHome_ / "parlova";
    mode_t savedUmask_ = 0;
};

TEST_F(ConfigFilesTest, TheFoldersAndFilesWrittenAreTheUsersAlone) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.file);
        fs::remove_all(configHome_);
        ASSERT_FALSE(w.write());
        EXPECT_EQ(ModeOf(configHome_), 0700u);
        EXPECT_EQ(ModeOf(folder_), 0700u);
        EXPECT_EQ(ModeOf(folder_ / w.file), 0600u);
        // One that others could read, say from an older version, is closed when rewritten.
        fs::permissions(folder_ / w.file, fs::perms(0644));
        ASSERT_FALSE(w.write());
        EXPECT_EQ(ModeOf(folder_ / w.file), 0600u);
        EXPECT_EQ(NamesIn(folder_), std::vector<std::string>{w.file});
    }
}

TEST_F(ConfigFilesTest, ASettingsFileThatIsALinkIsRefusedNotFollowed) {
    const fs::path outside = scratch_.Path() / "dotfiles";
    fs::create_directories(outside);
    WriteBytes(outside / "kept", "model=outside\n");
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.file);
        fs::remove_all(configHome_);
        fs::create_directories(folder_);
        fs::create_symlink(outside / "kept", folder_ / w.file);
        const auto before = Snapshot(scratch_.Path());
        const Error err = w.write();
        EXPECT_EQ(err.message, "Cannot write " + (folder_ / w.file).string() +
                                   ": it is a symbolic link, and Parlova does not write through "
                                   "links (put the file itself there)");
        EXPECT_EQ(Snapshot(scratch_.Path()), before);
    }
}

}  // namespace
}  // namespace parlova

// The history file against other processes, planted links, a full disk and prying eyes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/history.h"
#include "tests/support/files/scratch_files.h"

namespace parlova {
namespace {

namespace fs = std::filesystem;
using test::ModeOf;
using test::NamesIn;
using test::ReadBytes;
using test::Snapshot;
using test::WriteBytes;

std::string entryLine(const std::string& text) {
    return "{\"language\":\"cs-CZ\",\"text\":\"" + text + "\",\"time\":\"2026-12-01T08:00:00Z\"}\n";
}

class HistoryFilesTest : public ::testing::Test {
protected:
    // With no umask at all, every mode below is the one the history chose.
    void SetUp() override { savedUmask_ = ::umask(0); }
    void TearDown() override { ::umask(savedUmask_); }

    static std::vector<std::string> texts(const History& history) {
        auto [contents, err] = history.Read();
        EXPECT_FALSE(err) << err.message;
        std::vector<std::string> out;
        for (const HistoryEntry& entry : contents.entries) {
            out.push_back(entry.text);
        }
        return out;
    }

    test::ScratchFolder scratch_{"parlova-history"};
    const fs::path root_ = scratch_.Path();
    mode_t savedUmask_ = 0;
};

TEST_F(HistoryFilesTest, EverythingItCreatesIsTheUsersAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> before;
        std::function<void(History&)> act;
        mode_t dataMode;  // the folder above the history's own
        mode_t folderMode;
    } cases[] = {
        {"the first text", [](const fs::path&) {},
         [](History& h) { ASSERT_FALSE(h.Append("cs-CZ", "první")); }, 0700, 0700},
        {"a trim", [](const fs::path&) {},
         [](History& h) {
             for (int i = 0; i < 4; ++i) {
                 ASSERT_FALSE(h.Append("cs-CZ", std::to_string(i)));
             }
         },
         0700, 0700},
        {"clearing", [](const fs::path&) {},
         [](History& h) {
             ASSERT_FALSE(h.Append("cs-CZ", "tajné"));
             ASSERT_FALSE(h.Clear());
         },
         0700, 0700},
        {"a history an older version left readable by everyone",
         [](const fs::path& folder) {
             fs::create_directories(folder);
             fs::permissions(folder.parent_path(), fs::perms(0755));
             fs::permissions(folder, fs::perms(0755));
             WriteBytes(folder / "history.jsonl", entryLine("stará"));
             fs::permissions(folder / "history.jsonl", fs::perms(0644));
         },
         [](History& h) { ASSERT_FALSE(h.Append("cs-CZ", "nová")); }, 0755, 0755},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = root_ / std::to_string(n++) / "data";
        const fs::path folder = data / "parlova";
        c.before(folder);
        History history(folder, 2, 3);
        c.act(history);
        EXPECT_EQ(ModeOf(data), c.dataMode);
        EXPECT_EQ(ModeOf(folder), c.folderMode);
        EXPECT_EQ(ModeOf(history.File()), 0600u);
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"history.jsonl"});
    }
}

TEST_F(HistoryFilesTest, APlantedLinkOrPipeIsNeverFollowed) {
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    WriteBytes(outside / "secret", entryLine("cizí"));
    const fs::path folder = root_ / "data" / "parlova";
    const fs::path file = folder / "history.jsonl";
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* says;  // null: not refused
    } cases[] = {
        {"a link at the history to a file elsewhere",
         [&] { fs::create_symlink(outside / "secret", file); },
         ": it is a symbolic link, and Parlova does not write through links"},
        {"a link at the history to a name elsewhere that does not exist",
         [&] { fs::create_symlink(outside / "new", file); }, ": it is a symbolic link"},
        {"a pipe at the history", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         ": it is not a regular file"},
        {"a link at the history's old fixed temporary name",
         [&] { fs::create_symlink(outside / "secret", folder / "history.jsonl.tmp"); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.plant();
        const auto outsideBefore = Snapshot(outside);
        const auto insideBefore = Snapshot(folder);
        History history(folder, 2, 3);
        if (c.says != nullptr) {
            const Error errs[] = {history.Append("cs-CZ", "ztraceno?"), history.Read().error,
                                  history.Clear()};
            for (const Error& err : errs) {
                EXPECT_NE(err.message.find(file.string() + c.says), std::string::npos)
                    << err.message;
            }
            EXPECT_EQ(Snapshot(folder), insideBefore);
        } else {
            for (int i = 0; i < 6; ++i) {  // trims twice
                ASSERT_FALSE(history.Append("cs-CZ", std::to_string(i)));
            }
            EXPECT_EQ(texts(history), (std::vector<std::string>{"4", "5"}));
            EXPECT_EQ(NamesIn(folder),
                      (std::vector<std::string>{"history.jsonl", "history.jsonl.tmp"}));
            EXPECT_EQ(fs::read_symlink(folder / "history.jsonl.tmp"), outside / "secret");
        }
        EXPECT_EQ(Snapshot(outside), outsideBefore);
    }
}

class Writer {
public:
    Writer(const fs::path& folder, const char* tag, int count, int keep, int trimAbove) {
        const std::string args[] = {
            PARLOVA_HISTORY_WRITER, folder.string(),      tag,
            std::to_string(count),  std::to_string(keep), std::to_string(trimAbove)};
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    void Kill() { ::kill(pid_, SIGKILL); }
    // The exit status, or nothing when it has not ended within the time.
    std::optional<int> Wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Kill();
        ::waitpid(pid_, nullptr, 0);
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

// The numbers of the texts "<tag> <i>", in the order the file holds them.
std::vector<int> numbersOf(const std::vector<std::string>& texts, const std::string& tag) {
    std::vector<int> numbers;
    for (const std::string& text : texts) {
        if (text.rfind(tag + " ", 0) == 0) {
            numbers.push_back(std::stoi(text.substr(tag.size() + 1)));
        }
    }
    return numbers;
}

// Empty when `numbers` are 0, 1, ... count - 1; else where they go wrong.
std::string misfit(const std::vector<int>& numbers, size_t count) {
    for (size_t i = 0; i < std::max(numbers.size(), count); ++i) {
        if (i >= numbers.size() || i >= count || numbers[i] != static_cast<int>(i)) {
            return std::to_string(numbers.size()) + " texts, the one at " + std::to_string(i) +
                   " is " + (i < numbers.size() ? std::to_string(numbers[i]) : "missing");
        }
    }
    return {};
}

TEST_F(HistoryFilesTest, TwoProcessesAppendingAndTrimmingLoseNoEntry) {
    // 2,000 texts on top of 1,000 older ones, trimmed to the newest 2,000 every 51 lines: the
    // trims take only the older ones, so every text of both writers must be there, once, in the
    // order its writer wrote it.
    constexpr int kCount = 1000;
    constexpr int kKeep = 2000;
    constexpr int kTrimAbove = 2050;
    struct Case {
        const char* name;
        bool crash;  // the first writer is killed part-way, maybe in the middle of a trim
    } cases[] = {{"both run to the end", false}, {"one crashes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A crash is tried again should the writer finish before the kill lands.
        bool crashed = false;
        for (int round = 0; round < 5 && !(c.crash ? crashed : round > 0); ++round) {
            const fs::path folder = root_ / (std::string(c.name) + std::to_string(round));
            fs::create_directories(folder);
            std::string older;
            for (int i = 0; i < 1000; ++i) {
                older += entryLine("older " + std::to_string(i));
            }
            WriteBytes(folder / "history.jsonl", older);
            History reader(folder, kKeep, kTrimAbove);

            Writer first(folder, "A", kCount, kKeep, kTrimAbove);
            Writer second(folder, "B", kCount, kKeep, kTrimAbove);
            if (c.crash) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (numbersOf(texts(reader), "A").size() < 50 &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                first.Kill();
            }
            const std::optional<int> firstEnd = first.Wait();
            const std::optional<int> secondEnd = second.Wait();
            ASSERT_TRUE(firstEnd && secondEnd) << "a writer hung";
            crashed = WIFSIGNALED(*firstEnd);
            if (!crashed) {
                EXPECT_TRUE(WIFEXITED(*firstEnd) && WEXITSTATUS(*firstEnd) == 0);
            }
            EXPECT_TRUE(WIFEXITED(*secondEnd) && WEXITSTATUS(*secondEnd) == 0);

            auto [contents, err] = reader.Read();
            ASSERT_FALSE(err) << err.message;
            std::vector<std::string> all;
            for (const HistoryEntry& entry : contents.entries) {
                all.push_back(entry.text);
            }
            EXPECT_EQ(misfit(numbersOf(all, "B"), kCount), "");
            const std::vector<int> a = numbersOf(all, "A");
            EXPECT_EQ(misfit(a, crashed ? a.size() : kCount), "");
            EXPECT_LT(numbersOf(all, "older").size(), 1000u) << "no trim happened";
            // A kill in the middle of a write may leave that one line cut off.
            EXPECT_LE(contents.damagedLines, crashed ? 1u : 0u);
        }
        if (c.crash) {
            EXPECT_TRUE(crashed) << "the writer always finished before it could be killed";
        }
    }
}

TEST_F(HistoryFilesTest, AFullDiskCostsOnlyWhatDidNotFit) {
    test::SmallDisk disk(root_ / "disk", 64 << 10);
    if (!disk.Unavailable().empty()) {
        GTEST_SKIP() << disk.Unavailable();
    }
    const fs::path folder = root_ / "disk" / "parlova";
    const std::string kept = entryLine("1") + entryLine("2");
    struct Case {
        const char* name;
        size_t fileSize;  // tmpfs hands out 4 KiB pages: the room left in the last one decides
        ErrorKind kind;
        std::string message;
        bool textKept;
    } cases[] = {
        {"the text itself does not fit", 8192, ErrorKind::Failure,
         "Cannot write " + (folder / "history.jsonl").string() + ": No space left on device",
         false},
        {"the text fits, the shortened file does not", 8192 + 100, ErrorKind::Incomplete,
         "The history could not be shortened (the text was kept): Cannot write " +
             (folder / "history.jsonl").string() + ": No space left on device",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        // A damaged line of padding, then two texts: three lines, at the limit of three.
        const std::string before = std::string(c.fileSize - kept.size() - 1, 'x') + "\n" + kept;
        WriteBytes(folder / "history.jsonl", before);
        History history(folder, 2, 3);
        disk.Fill();

        const Error err = history.Append(HistoryEntry{"2026-12-01T08:00:00Z", "cs-CZ", "3"});
        EXPECT_EQ(err.message, c.message);
        EXPECT_EQ(err.kind, c.kind);
        EXPECT_EQ(ReadBytes(history.File()), c.textKept ? before + entryLine("3") : before);
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"history.jsonl"});

        // With room again, the next text goes in and the trim that was due happens.
        disk.Free();
        ASSERT_FALSE(history.Append(HistoryEntry{"2026-12-01T08:00:00Z", "cs-CZ", "4"}));
        EXPECT_EQ(ReadBytes(history.File()),
                  c.textKept ? entryLine("3") + entryLine("4") : entryLine("2") + entryLine("4"));
    }
}

}  // namespace
}  // namespace parlova

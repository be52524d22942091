#include "history/history.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace parlova {
namespace {

namespace fs = std::filesystem;

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "parlova-history-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        root_ = dir;
        folder_ = root_ / "data" / "parlova";  // not there yet: the first Append makes it
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string fileBytes(const History& history) const {
        std::ifstream in(history.File(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    void writeFile(const History& history, const std::string& bytes) const {
        fs::create_directories(folder_);
        std::ofstream(history.File(), std::ios::binary) << bytes;
    }
    static std::vector<std::string> texts(const History& history) {
        auto [contents, err] = history.Read();
        EXPECT_FALSE(err) << err.message;
        std::vector<std::string> out;
        for (const HistoryEntry& entry : contents.entries) {
            out.push_back(entry.text);
        }
        return out;
    }

    fs::path root_;
    fs::path folder_;
};

TEST_F(HistoryTest, KeepsEveryTextWithTimeAndLanguageAcrossARestart) {
    {
        History history(folder_);
        ASSERT_FALSE(history.Append("cs-CZ", "Ahoj, jak se máš?"));
        ASSERT_FALSE(history.Append("en-US", "two\nlines \"quoted\""));
    }
    History reopened(folder_);
    ASSERT_FALSE(reopened.Append(HistoryEntry{"2026-01-02T03:04:05Z", "cs-CZ", "„třetí“"}));
    auto [contents, err] = reopened.Read();
    ASSERT_FALSE(err) << err.message;
    ASSERT_EQ(contents.entries.size(), 3u);
    EXPECT_EQ(contents.damagedLines, 0u);
    EXPECT_EQ(contents.entries[0].language, "cs-CZ");
    EXPECT_EQ(contents.entries[0].text, "Ahoj, jak se máš?");
    EXPECT_EQ(contents.entries[0].time.size(), 20u);  // 2026-12-16T06:33:32Z
    EXPECT_EQ(contents.entries[0].time.back(), 'Z');
    EXPECT_EQ(contents.entries[1].text, "two\nlines \"quoted\"");
    EXPECT_EQ(contents.entries[2].time, "2026-01-02T03:04:05Z");
    EXPECT_EQ(contents.entries[2].text, "„třetí“");
    // One object per line: the line break inside a text is escaped.
    const std::string bytes = fileBytes(reopened);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);
}

TEST_F(HistoryTest, ATextThatIsNotUtf8IsKeptWithReplacementCharacters) {
    History history(folder_);
    ASSERT_FALSE(history.Append("cs-CZ", std::string("a\xff"
                                                     "b")));
    EXPECT_EQ(texts(history), std::vector<std::string>{"a\xEF\xBF\xBD"
                                                       "b"});
}

TEST_F(HistoryTest, SwitchedOffItWritesNothingAndKeepsWhatIsThere) {
    History history(folder_);
    ASSERT_FALSE(history.Append("cs-CZ", "před"));
    history.SetEnabled(false);
    ASSERT_FALSE(history.Append("cs-CZ", "vypnuto"));
    history.SetEnabled(true);
    ASSERT_FALSE(history.Append("cs-CZ", "po"));
    EXPECT_EQ(texts(history), (std::vector<std::string>{"před", "po"}));

    History off(root_ / "never" / "parlova");
    off.SetEnabled(false);
    ASSERT_FALSE(off.Append("cs-CZ", "nic"));
    EXPECT_FALSE(fs::exists(root_ / "never"));
}

TEST_F(HistoryTest, ClearEmptiesTheFileAndLaterTextsStartAfresh) {
    History history(folder_);
    ASSERT_FALSE(history.Clear());  // nothing there yet: not an error
    writeFile(history, "{\"time\":\"t\",\"language\":\"cs-CZ\",\"text\":\"a\"}\nnot json\n");
    ASSERT_FALSE(history.Clear());
    EXPECT_EQ(fileBytes(history), "");
    ASSERT_FALSE(history.Append("cs-CZ", "nové"));
    EXPECT_EQ(texts(history), std::vector<std::string>{"nové"});
}

TEST_F(HistoryTest, GrowingPastAThousandLinesKeepsTheNewestFiveHundred) {
    History history(folder_);
    for (int i = 1; i <= 1000; ++i) {
        ASSERT_FALSE(history.Append("cs-CZ", std::to_string(i)));
    }
    EXPECT_EQ(texts(history).size(), 1000u);  // at the limit nothing is dropped yet

    ASSERT_FALSE(history.Append("cs-CZ", "1001"));
    std::vector<std::string> kept = texts(history);
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front(), "502");
    EXPECT_EQ(kept.back(), "1001");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    // The count goes on from the trimmed file, also in a new run.
    History reopened(folder_);
    for (int i = 1002; i <= 1501; ++i) {
        ASSERT_FALSE(reopened.Append("cs-CZ", std::to_string(i)));
    }
    EXPECT_EQ(texts(reopened).size(), 1000u);
    ASSERT_FALSE(reopened.Append("cs-CZ", "1502"));
    kept = texts(reopened);
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front(), "1003");
}

TEST_F(HistoryTest, DamagedLinesAreSkippedWhenReadAndStayInTheFile) {
    History history(folder_);
    const std::string good = "{\"time\":\"t\",\"language\":\"cs-CZ\",\"text\":\"dobrá\"}\n";
    const std::string damaged =
        good + "hand edited {\n" + "{\"time\":\"t\",\"language\":\"cs-CZ\"}\n" + "[1,2]\n\n" +
        "{\"time\":\"t\",\"language\":\"cs-CZ\",\"text\":\"useknu";  // a crash in mid-write
    writeFile(history, damaged);
    {
        auto [contents, err] = history.Read();
        ASSERT_FALSE(err) << err.message;
        ASSERT_EQ(contents.entries.size(), 1u);
        EXPECT_EQ(contents.entries[0].text, "dobrá");
        EXPECT_EQ(contents.damagedLines, 4u);
    }
    // The next entry starts on a line of its own instead of being glued to the cut-off one.
    ASSERT_FALSE(history.Append("cs-CZ", "další"));
    EXPECT_EQ(texts(history), (std::vector<std::string>{"dobrá", "další"}));
    EXPECT_EQ(fileBytes(history).substr(0, damaged.size()), damaged);
}

TEST_F(HistoryTest, ATrimKeepsADamagedLineThatIsAmongTheNewest) {
    History history(folder_, 3, 5);
    writeFile(history, "{\"text\":\"a\"}\n");  // damaged: no time, no language
    for (const char* text : {"1", "2", "3"}) {
        ASSERT_FALSE(history.Append("cs-CZ", text));
    }
    ASSERT_FALSE(history.Append("cs-CZ", "4"));
    writeFile(history, fileBytes(history) + "garbage\n");
    ASSERT_FALSE(history.Append("cs-CZ", "5"));  // the seventh line: trimmed to three
    const std::string bytes = fileBytes(history);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);
    EXPECT_NE(bytes.find("garbage\n"), std::string::npos);
    EXPECT_EQ(texts(history), (std::vector<std::string>{"4", "5"}));
}

TEST_F(HistoryTest, AFolderThatCannotBeWrittenSaysWhy) {
    // Root may write anywhere, so the obstacles are made of files rather than permissions.
    std::ofstream(root_ / "a-file") << "x";
    fs::create_directories(root_ / "blocked" / "history.jsonl");  // a folder where the file goes
    struct Case {
        fs::path folder;
        std::string says;
    };
    for (const Case& c : {Case{root_ / "a-file" / "parlova", "Cannot create the history folder"},
                          Case{root_ / "blocked", "Cannot write"}}) {
        History history(c.folder);
        const Error err = history.Append("cs-CZ", "ztraceno?");
        ASSERT_TRUE(err) << c.folder;
        EXPECT_NE(err.message.find(c.says), std::string::npos) << err.message;
        EXPECT_NE(err.message.find(c.folder.string()), std::string::npos) << err.message;
        EXPECT_TRUE(history.Read().error || history.Read().value.entries.empty());
    }
}

TEST(Utf8PrefixTest, EndsOnACharacterBoundaryWithinTheBound) {
    struct Case {
        std::string text;
        size_t maxBytes;
        std::string prefix;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},               // short enough: whole
        {"abc", 3, "abc"},               // exactly the bound
        {"ab\xC4\x8D", 3, "ab"},         // č (2 bytes) would end past it
        {"a\xE2\x80\x9E", 3, "a"},       // „ (3 bytes)
        {"a\xF0\x9F\x8E\xA4x", 4, "a"},  // an emoji (4 bytes)
        {"a\xF0\x9F\x8E\xA4x", 5, "a\xF0\x9F\x8E\xA4"},
        {"\xC4\x8D\xC4\x8D", 3, "\xC4\x8D"},
        {"ab\x80\x80\x80\x80\x80", 4, "ab\x80\x80"},  // stray bytes: one character each
        {"\xC4\x8D", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " within " + std::to_string(c.maxBytes));
        EXPECT_EQ(Utf8Prefix(c.text, c.maxBytes), c.prefix);
    }
}

// A text over 1 MB is kept cut on a character boundary, marked so in its line; one of exactly
// 1 MB is kept whole, and a line written before the mark existed reads as whole.
TEST_F(HistoryTest, ATextOverOneMegabyteIsKeptCutAndMarked) {
    constexpr size_t kMax = History::kMaxTextBytes;
    const std::string exact(kMax, 'a');
    // "č" straddles the bound: the whole of it goes.
    const std::string over = std::string(kMax - 1, 'b') + "\xC4\x8D" + std::string(10, 'c');
    History history(folder_);
    ASSERT_FALSE(history.Append("cs-CZ", exact));
    ASSERT_FALSE(history.Append("cs-CZ", over));
    const std::string bytes = fileBytes(history);
    EXPECT_LT(bytes.size(), 2 * kMax + 1000);
    const size_t secondLine = bytes.find('\n') + 1;
    EXPECT_EQ(bytes.substr(0, secondLine).find("\"cut\""), std::string::npos);
    EXPECT_NE(bytes.find("\"cut\":true", secondLine), std::string::npos);

    auto [contents, err] = history.Read();
    ASSERT_FALSE(err) << err.message;
    ASSERT_EQ(contents.entries.size(), 2u);
    EXPECT_FALSE(contents.entries[0].cut);
    EXPECT_EQ(contents.entries[0].text, exact);
    EXPECT_TRUE(contents.entries[1].cut);
    EXPECT_EQ(contents.entries[1].text, std::string(kMax - 1, 'b'));
}

// Lines that something else wrote: a 10 MB text comes back cut to 1 MB and marked (the file
// untouched), oversized fields beside it are cut too, and a mark that is not true is no mark.
TEST_F(HistoryTest, AHostileLineIsReadCutAndStaysInTheFile) {
    History history(folder_);
    const std::string huge(10 * History::kMaxTextBytes, 'x');
    const std::string file =
        "{\"time\":\"2026-12-01T08:00:00Z\",\"language\":\"" + std::string(5000, 'l') +
        "\",\"text\":\"" + huge + "\"}\n" +
        "{\"time\":\"2026-12-01T08:01:00Z\",\"language\":\"cs-CZ\",\"text\":\"stará\","
        "\"cut\":\"yes\"}\n";
    writeFile(history, file);
    auto [contents, err] = history.Read();
    ASSERT_FALSE(err) << err.message;
    ASSERT_EQ(contents.entries.size(), 2u);
    EXPECT_TRUE(contents.entries[0].cut);
    EXPECT_EQ(contents.entries[0].text.size(), History::kMaxTextBytes);
    EXPECT_LE(contents.entries[0].language.size(), 64u);
    EXPECT_FALSE(contents.entries[1].cut);
    EXPECT_EQ(contents.entries[1].text, "stará");
    EXPECT_EQ(fileBytes(history), file);
}

TEST(HistoryFolderTest, FollowsTheDataFolderRules) {
    struct Case {
        const char* dataHome;  // null: unset
        const char* home;
        const char* folder;  // null: an error
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/parlova"},
        {nullptr, "/home/u", "/home/u/.local/share/parlova"},
        {"relative/dir", "/home/u", "/home/u/.local/share/parlova"},
        {"", "/home/u", "/home/u/.local/share/parlova"},
        {nullptr, nullptr, nullptr},
    };
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        c.dataHome ? ::setenv("XDG_DATA_HOME", c.dataHome, 1) : ::unsetenv("XDG_DATA_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        auto [folder, err] = HistoryFolder();
        if (c.folder == nullptr) {
            EXPECT_TRUE(err);
        } else {
            EXPECT_FALSE(err) << err.message;
            EXPECT_EQ(folder, fs::path(c.folder)) << (c.dataHome ? c.dataHome : "(unset)");
        }
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace parlova

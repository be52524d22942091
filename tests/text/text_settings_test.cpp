// The text options as saved in the configuration folder: czech_nbsp in parlova.conf and the
// personal word list beside it, read and written the way the dictation and the Settings dialog
// use them.

#include "text/text_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace parlova {
namespace {

namespace fs = std::filesystem;

class TextSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "parlova-text-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        home_ = tmpl;
        ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        fs::create_directories(folder());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    fs::path folder() const { return home_ / "parlova"; }
    fs::path conf() const { return folder() / "parlova.conf"; }
    fs::path list() const { return folder() / "replacements.txt"; }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path home_;
};

TEST_F(TextSettingsTest, NothingSavedMeansBothOptionsOff) {
    const TextSettings s = LoadTextSettings();
    EXPECT_FALSE(s.error) << s.error.message;
    EXPECT_FALSE(s.options.czechNonBreakingSpaces);
    EXPECT_TRUE(s.options.replacements.empty());
    EXPECT_TRUE(s.problems.empty());
    EXPECT_EQ(s.replacementsPath, list().string());
    EXPECT_EQ(s.replacementsText, "");
}

// czech_nbsp takes the words every switch takes (true/false, on/off, yes/no, 1/0) in any case;
// anything else is reported and leaves the option off, and the word list still counts. A bad
// line of the list is skipped, the rest apply.
TEST_F(TextSettingsTest, ReadsTheSwitchAndTheGoodLinesOfTheList) {
    const std::string listText = "# my words\nparlová => Parlova\nkočka Kočka\n\nbrno=>Brno\n";
    write(list(), listText);
    const struct {
        const char* line;
        bool on;
        bool error;
    } cases[] = {
        {"czech_nbsp=true", true, false},   {"czech_nbsp = TRUE", true, false},
        {"czech_nbsp=false", false, false}, {"czech_nbsp=", false, false},
        {"czech_nbsp=yes", true, false},    {"czech_nbsp=1", true, false},
        {"czech_nbsp=On", true, false},     {"czech_nbsp=no", false, false},
        {"czech_nbsp=maybe", false, true},  {"czech_nbsp=2", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write(conf(), std::string("api_key=k\n") + c.line + "\n");
        const TextSettings s = LoadTextSettings();
        EXPECT_EQ(s.options.czechNonBreakingSpaces, c.on);
        EXPECT_EQ(static_cast<bool>(s.error), c.error) << s.error.message;
        if (c.error) {
            EXPECT_NE(s.error.message.find("czech_nbsp"), std::string::npos) << s.error.message;
            EXPECT_NE(s.error.message.find(conf().string()), std::string::npos);
        }
        ASSERT_EQ(s.options.replacements.size(), 2u);
        EXPECT_EQ(s.options.replacements[0].heard, "parlová");
        EXPECT_EQ(s.options.replacements[0].written, "Parlova");
        EXPECT_EQ(s.options.replacements[1].written, "Brno");
        ASSERT_EQ(s.problems.size(), 1u);
        EXPECT_EQ(s.problems[0].line, 3u);
        EXPECT_EQ(s.problems[0].kind, ReplacementProblemKind::NoArrow);
        EXPECT_EQ(s.replacementsText, listText);
    }
}

// Saving keeps the other lines of parlova.conf (off, the default, takes no line) and writes the
// list as typed, bad lines included, so that nothing the user wrote is lost; reading it back
// applies the good lines.
TEST_F(TextSettingsTest, SavesBothAndReadsThemBack) {
    write(conf(), "# mine\nservice=openai\nczech_nbsp=false\nunknown=kept\n");
    ASSERT_FALSE(SaveTextSettings(true, "parlová => Parlova\nbez šipky"));
    EXPECT_EQ(read(conf()), "# mine\nservice=openai\nczech_nbsp=true\nunknown=kept\n");
    EXPECT_EQ(read(list()), "parlová => Parlova\nbez šipky\n");
    TextSettings s = LoadTextSettings();
    EXPECT_TRUE(s.options.czechNonBreakingSpaces);
    ASSERT_EQ(s.options.replacements.size(), 1u);
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_EQ(s.problems[0].line, 2u);
    EXPECT_EQ(TextProcessor().Process("tohle je parlová a v lese", "cs-CZ", s.options),
              "Tohle je Parlova a\u00A0v\u00A0lese");

    ASSERT_FALSE(SaveTextSettings(false, ""));
    EXPECT_EQ(read(conf()), "# mine\nservice=openai\nunknown=kept\n");
    EXPECT_EQ(read(list()), "");
    s = LoadTextSettings();
    EXPECT_FALSE(s.options.czechNonBreakingSpaces);
    EXPECT_TRUE(s.options.replacements.empty());
}

// A list that did not change is not rewritten (a file in another encoding stays as it is, byte
// for byte), nor is one left out, and an empty list that never existed is not created.
TEST_F(TextSettingsTest, LeavesAnUnchangedListAlone) {
    ASSERT_FALSE(SaveTextSettings(false, ""));
    EXPECT_FALSE(fs::exists(list()));

    const std::string latin2 = "ko\xe8ka => Ko\xe8ka";  // no final line feed either
    write(list(), latin2);
    const auto old = fs::last_write_time(list()) - std::chrono::hours(1);
    fs::last_write_time(list(), old);
    ASSERT_FALSE(SaveTextSettings(true, latin2));
    EXPECT_EQ(read(list()), latin2);
    EXPECT_EQ(fs::last_write_time(list()), old);
    ASSERT_FALSE(SaveTextSettings(false, std::nullopt));
    EXPECT_EQ(fs::last_write_time(list()), old);
    const TextSettings s = LoadTextSettings();
    ASSERT_EQ(s.problems.size(), 1u);
    EXPECT_EQ(s.problems[0].kind, ReplacementProblemKind::NotUtf8);
}

// A list that exists but cannot be read is reported, and is never replaced blind; the switch
// in parlova.conf is not touched either. Saved without a list, the switch still is.
TEST_F(TextSettingsTest, AnUnreadableListIsReportedAndNotReplaced) {
    write(conf(), "czech_nbsp=true\n");
    fs::create_directories(list());  // a folder where the file should be
    const TextSettings s = LoadTextSettings();
    ASSERT_TRUE(s.error);
    EXPECT_NE(s.error.message.find(list().string()), std::string::npos) << s.error.message;
    EXPECT_TRUE(s.options.czechNonBreakingSpaces);
    const Error err = SaveTextSettings(false, "a => b\n");
    ASSERT_TRUE(err);
    EXPECT_NE(err.message.find(list().string()), std::string::npos) << err.message;
    EXPECT_TRUE(fs::is_directory(list()));
    EXPECT_EQ(read(conf()), "czech_nbsp=true\n");
    ASSERT_FALSE(SaveTextSettings(false, std::nullopt));
    EXPECT_EQ(read(conf()), "");
    EXPECT_TRUE(fs::is_directory(list()));
}

TEST_F(TextSettingsTest, WithoutAConfigurationFolderNothingIsReadOrWritten) {
    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    ::unsetenv("HOME");
    const TextSettings s = LoadTextSettings();
    EXPECT_FALSE(s.error);
    EXPECT_EQ(s.replacementsPath, "");
    const Error err = SaveTextSettings(true, "a => b\n");
    if (!savedHome.empty()) {
        ::setenv("HOME", savedHome.c_str(), 1);
    }
    ASSERT_TRUE(err);
    EXPECT_NE(err.message.find("configuration folder"), std::string::npos) << err.message;
}

}  // namespace
}  // namespace parlova

#include "speech/speech_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/config_file.h"
#include "tests/speech/speech_test_env.h"

namespace parlova {
namespace {

class SpeechSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { test::ResetEnvironment(); }
    void TearDown() override { test::ResetEnvironment(); }
};

TEST_F(SpeechSettingsTest, ReadsTheConfigFileWithCommentsAndWhiteSpace) {
    test::WriteConfig(
        "\xEF\xBB\xBF# Parlova settings\r\n"
        "\r\n"
        "  api_key =  AIza-from-file  \r\n"
        "unknown=ignored\r\n"
        "just some words\r\n"
        "   # endpoint=https://commented.example\r\n"
        "endpoint=https://speech.example:8443\r\n"
        "ca_file = /etc/parlova/extra.pem\r\n");
    auto [s, err] = LoadSpeechSettings();
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(s.apiKey, "AIza-from-file");
    EXPECT_EQ(s.endpoint, "https://speech.example:8443");
    EXPECT_EQ(s.endpointSource, test::ConfigFile().string());
    EXPECT_EQ(s.caFile, "/etc/parlova/extra.pem");
    EXPECT_EQ(s.configPath, test::ConfigFile().string());
}

TEST_F(SpeechSettingsTest, EnvironmentWinsAndEmptyCountsAsUnset) {
    test::WriteConfig("api_key=file-key\nendpoint=https://file.example\nca_file=\n");
    ::setenv("PARLOVA_API_KEY", "env-key", 1);
    ::setenv("PARLOVA_ENDPOINT", "", 1);
    ::setenv("PARLOVA_CA_FILE", "/env/ca.pem", 1);
    auto [s, err] = LoadSpeechSettings();
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(s.apiKey, "env-key");
    EXPECT_EQ(s.endpoint, "https://file.example");
    EXPECT_EQ(s.caFile, "/env/ca.pem");
    EXPECT_EQ(s.caFileSource, "PARLOVA_CA_FILE");

    // A later line of the file overrides an earlier one; an empty value unsets nothing.
    ::unsetenv("PARLOVA_API_KEY");
    ::unsetenv("PARLOVA_CA_FILE");
    test::WriteConfig("api_key=first\napi_key=second\nendpoint=\n");
    auto [t, err2] = LoadSpeechSettings();
    ASSERT_FALSE(err2) << err2.message;
    EXPECT_EQ(t.apiKey, "second");
    EXPECT_EQ(t.endpoint, "");
    EXPECT_EQ(t.endpointSource, "");
    EXPECT_EQ(t.caFile, "");
}

TEST_F(SpeechSettingsTest, NoFileMeansDefaultsAndNoKey) {
    auto [s, err] = LoadSpeechSettings();
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(s.apiKey, "");
    EXPECT_EQ(s.endpoint, "");
    EXPECT_EQ(s.caFile, "");
    const ServiceConfig c = MakeServiceConfig(s);
    EXPECT_EQ(c.service, ServiceKind::WebSpeech);
    EXPECT_EQ(DefaultEndpoint(c.service), "https://www.google.com");
}

TEST_F(SpeechSettingsTest, ConfigFolderFollowsTheBaseDirectoryRules) {
    const std::string home = (test::ConfigHome() / "home").string();
    const char* savedHome = std::getenv("HOME");
    const std::string saved = savedHome ? savedHome : "";
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(ConfigPath(), (test::ConfigHome() / "parlova" / "parlova.conf").string());
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    EXPECT_EQ(ConfigPath(), home + "/.config/parlova/parlova.conf");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ConfigPath(), home + "/.config/parlova/parlova.conf");
    ::unsetenv("HOME");
    EXPECT_EQ(ConfigPath(), "");
    if (savedHome) {
        ::setenv("HOME", saved.c_str(), 1);
    }
}

TEST_F(SpeechSettingsTest, UnreadableConfigFileIsAnError) {
    // A folder where the file should be: the user meant something, so say so.
    std::filesystem::create_directories(test::ConfigFile());
    auto [s, err] = LoadSpeechSettings();
    ASSERT_TRUE(err);
    EXPECT_NE(err.message.find(test::ConfigFile().string()), std::string::npos) << err.message;

    // Not consulted at all when the environment supplies every setting.
    ::setenv("PARLOVA_API_KEY", "k", 1);
    ::setenv("PARLOVA_ENDPOINT", "https://e.example", 1);
    ::setenv("PARLOVA_CA_FILE", "/c.pem", 1);
    ::setenv("PARLOVA_SERVICE", "openai", 1);
    ::setenv("PARLOVA_MODEL", "m", 1);
    EXPECT_FALSE(LoadSpeechSettings().error);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The writer replaces what it sets, drops what it empties, and keeps every line it does not
// know, byte for byte; the result is what the reader then reads.
TEST_F(SpeechSettingsTest, WritingTheConfigFileKeepsWhatItDoesNotKnow) {
    const std::string path = test::ConfigFile().string();
    struct Case {
        const char* name;
        std::string before;  // empty: no file yet
        std::vector<std::pair<std::string, std::string>> values;
        std::string after;
    } cases[] = {
        {"new file",
         "",
         {{"service", "openai"}, {"endpoint", ""}, {"model", "m"}},
         "service=openai\nmodel=m\n"},
        {"replaced in place, later duplicates dropped",
         "# mine\r\nendpoint = https://old.example\r\nunknown=kept\nendpoint=https://dup\n"
         "  # endpoint=https://commented\n",
         {{"endpoint", "https://new.example"}},
         "# mine\r\nendpoint=https://new.example\r\nunknown=kept\n"
         "  # endpoint=https://commented\n"},
        {"a hand-written key removed, the rest kept",
         "service=web-speech\napi_key=AIza-hand\nfuture=1",
         {{"api_key", ""}, {"service", "openai"}},
         "service=openai\nfuture=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RemoveConfig();
        if (!c.before.empty()) {
            test::WriteConfig(c.before);
        }
        ASSERT_FALSE(WriteConfigValues(path, c.values));
        EXPECT_EQ(ReadAll(path), c.after);
        // Nothing else is left in the folder: the temporary file became the file.
        size_t files = 0;
        for ([[maybe_unused]] const auto& e :
             std::filesystem::directory_iterator(test::ConfigFile().parent_path())) {
            ++files;
        }
        EXPECT_EQ(files, 1u);
    }
    ASSERT_FALSE(LoadSpeechSettings().error);
    EXPECT_EQ(LoadSpeechSettings().value.service, "openai");
    EXPECT_EQ(LoadSpeechSettings().value.apiKey, "");

    // A new file is the user's alone; an existing one keeps its mode.
    test::RemoveConfig();
    ASSERT_FALSE(WriteConfigValues(path, {{"model", "x"}}));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::permissions(path, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    ASSERT_FALSE(WriteConfigValues(path, {{"model", "y"}}));
    EXPECT_TRUE((std::filesystem::status(path).permissions() &
                 std::filesystem::perms::group_read) != std::filesystem::perms::none);
}

TEST_F(SpeechSettingsTest, WritingRefusesWhatWouldLoseOrInjectLines) {
    const std::string path = test::ConfigFile().string();
    test::WriteConfig("endpoint=https://kept.example\n");
    // A line break would smuggle in a setting of its own.
    const Error err = WriteConfigValues(path, {{"model", "m\napi_key=x"}});
    EXPECT_TRUE(err);
    EXPECT_EQ(ReadAll(path), "endpoint=https://kept.example\n");

    // A file that cannot be read is never replaced: its lines would be lost.
    test::RemoveConfig();
    std::filesystem::create_directories(test::ConfigFile());
    EXPECT_TRUE(WriteConfigValues(path, {{"model", "m"}}));
    EXPECT_TRUE(std::filesystem::is_directory(test::ConfigFile()));
    std::filesystem::remove_all(test::ConfigFile());
}

}  // namespace
}  // namespace parlova

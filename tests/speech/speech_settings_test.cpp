#include "speech/speech_settings.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// What people put into parlova.conf by hand, and what each line means.
TEST_F(SpeechSettingsTest, SettingsFileTable) {
    const std::string path = test::ConfigFile().string();
    const std::string notUtf8 =
        "The settings file " + path + " is not UTF-8 (it looks like UTF-16); save it as UTF-8";
    struct Case {
        const char* name;
        std::string text;
        std::string apiKey;
        std::string endpoint;
        std::string error;
    } cases[] = {
        {"double quotes", "api_key=\"K\"\nendpoint = \"https://e.example\"  \n", "K",
         "https://e.example", ""},
        {"single quotes, spaces inside kept", "api_key='  K 2 '\n", "  K 2 ", "", ""},
        {"one pair only", "api_key=\"\"K\"\"\n", "\"K\"", "", ""},
        {"quotes that do not match stay", "api_key=\"K'\nendpoint=\"https://e.example\n", "\"K'",
         "\"https://e.example", ""},
        {"empty quotes unset nothing", "api_key=K\napi_key=\"\"\n", "K", "", ""},
        {"a lone quote", "api_key=\"\n", "\"", "", ""},
        {"CR-only line ends", "# old Mac\rapi_key=K\rendpoint=https://e.example\r", "K",
         "https://e.example", ""},
        {"CRLF line ends", "api_key=K\r\nendpoint=https://e.example", "K", "https://e.example", ""},
        {"mixed line ends", "api_key=K\r\rendpoint=https://e.example\n", "K", "https://e.example",
         ""},
        {"UTF-16 LE with its mark",
         std::string("\xFF\xFE"
                     "a\0=\0K\0\n\0",
                     10),
         "", "", notUtf8},
        {"UTF-16 BE with its mark", std::string("\xFE\xFF\0a\0=\0K\0\n", 10), "", "", notUtf8},
        {"UTF-16 without a mark", std::string("a\0p\0i\0_\0k\0e\0y\0=\0K\0", 18), "", "", notUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteConfig(c.text);
        auto [s, err] = LoadSpeechSettings();
        EXPECT_EQ(err.message, c.error);
        EXPECT_EQ(s.apiKey, c.apiKey);
        EXPECT_EQ(s.endpoint, c.endpoint);
        if (!c.error.empty()) {
            // A request says what is wrong with the file, not that the key is missing.
            const auto [text, sent] =
                SpeechService(MakeServiceConfig(s, err)).Transcribe({1}, 16000, "cs-CZ");
            EXPECT_EQ(sent.message, c.error);
            // And the Settings dialog's save does not replace a file it could not read.
            EXPECT_TRUE(WriteConfigValues(path, {{"model", "m"}}));
            EXPECT_EQ(ReadAll(test::ConfigFile()), c.text);
        }
    }
}

// The writer's lines read back as what was written, in the file's own line ends.
TEST_F(SpeechSettingsTest, WrittenValuesReadBackAndLineEndsAreKept) {
    const std::string path = test::ConfigFile().string();
    struct Case {
        const char* name;
        std::string before;
        std::string model;
        std::string after;
    } cases[] = {
        {"CR-only file", "a=1\rmodel=old\rb=2", "new", "a=1\rmodel=new\rb=2\r"},
        {"CRLF file, a line added", "a=1\r\n", "new", "a=1\r\nmodel=new\r\n"},
        {"a value in quotes of its own", "", "\"quoted\"", "model=\"\"quoted\"\"\n"},
        {"a value with outer spaces", "", " spaced ", "model=\" spaced \"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RemoveConfig();
        if (!c.before.empty()) {
            test::WriteConfig(c.before);
        }
        ASSERT_FALSE(WriteConfigValues(path, {{"model", c.model}}));
        EXPECT_EQ(ReadAll(test::ConfigFile()), c.after);
        auto [values, err] = ReadConfigValues(path);
        ASSERT_FALSE(err) << err.message;
        EXPECT_EQ(values["model"], c.model);
    }
}

// Reads the settings in a child process as a user whom file permissions bind: the tests may
// run as root, whom they do not, so a root parent drops to nobody in the child. Returns the
// error a request would show, or nothing when the child could not drop its privileges.
std::optional<std::string> RequestErrorAsUser(const std::string& configHome) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            ::_exit(2);
        }
        ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        const auto [text, err] = SpeechService(LoadServiceConfig()).Transcribe({1}, 16000, "cs");
        const ssize_t n = ::write(fds[1], err.message.data(), err.message.size());
        ::_exit(n == static_cast<ssize_t>(err.message.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string message;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        message.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return message;
}

TEST_F(SpeechSettingsTest, UnreadableFolderOrFileIsReportedNotTakenForMissing) {
    namespace fs = std::filesystem;
    // A tree of its own that others may enter, so that only the permission under test binds.
    std::string tmpl = (fs::temp_directory_path() / "parlova-perm-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path home(tmpl);
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(home, open);
    const fs::path folder = home / "parlova";
    const fs::path file = folder / "parlova.conf";

    // A file where the folder should be binds root as well.
    std::ofstream(folder) << "api_key=K\n";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    EXPECT_EQ(SpeechService(LoadServiceConfig()).Transcribe({1}, 16000, "cs").error.message,
              "Cannot read the settings folder " + folder.string() + ": Not a directory");
    fs::remove(folder);

    fs::create_directories(folder);
    fs::permissions(folder, open);
    std::ofstream(file) << "api_key=K\n";
    fs::permissions(file, open);
    struct Case {
        const char* name;
        fs::path denied;
        std::string error;
    } cases[] = {
        {"folder", folder,
         "Cannot read the settings folder " + folder.string() + ": Permission denied"},
        {"file", file, "Cannot read the settings file " + file.string() + ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(c.denied, fs::perms::none);
        const auto error = RequestErrorAsUser(home.string());
        fs::permissions(c.denied, open);
        if (!error) {
            fs::remove_all(home);
            GTEST_SKIP() << "running as root, and root's privileges could not be dropped";
        }
        EXPECT_EQ(*error, c.error);
    }
    fs::remove_all(home);
}

std::string Quoted(const std::string& text) {
    return '"' + text + '"';
}

// An error that repeats a setting shows the start of it and never a password. A pasted value
// of megabytes: 3 MB, or 1 MB under a sanitizer, which takes the same paths.
TEST_F(SpeechSettingsTest, ErrorsQuoteASettingShortAndWithoutItsPassword) {
    const size_t pasted = test::kInstrumented ? 1 << 20 : 3 << 20;
    const std::string longHost = "https://" + std::string(pasted, 'h') + ".example";
    struct Case {
        const char* name;
        std::string config;
        std::string shown;   // how the error quotes the value
        std::string hidden;  // what it must not hold
        ErrorKind kind = ErrorKind::Settings;
    } cases[] = {
        // Refused as an endpoint, and tried and failed as a host: both quote it short.
        {"megabytes of host name over plain http", "endpoint=http" + longHost.substr(5),
         Quoted("http" + longHost.substr(5, 196) + "\u2026"), std::string(201, 'h')},
        {"megabytes of host name", "endpoint=" + longHost,
         Quoted(longHost.substr(0, 200) + "\u2026"), std::string(201, 'h'), ErrorKind::Transport},
        {"password in the endpoint", "endpoint=https://me:s3cret-Pass@speech.example:8443",
         "\"https://me:***@speech.example:8443\"", "s3cret-Pass"},
        {"password with an @ of its own", "endpoint=https://me:p@ss-w0rd@speech.example/v1",
         "\"https://me:***@speech.example/v1\"", "ss-w0rd"},
        {"megabytes of service name", "service=" + std::string(pasted, 's'),
         Quoted(std::string(200, 's') + "\u2026"), std::string(201, 's')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteConfig("api_key=K\n" + c.config + "\n");
        const Error err = SpeechService(LoadServiceConfig()).Transcribe({1}, 16000, "cs-CZ").error;
        EXPECT_EQ(err.kind, c.kind);
        EXPECT_LT(err.message.size(), 600u);
        EXPECT_NE(err.message.find(c.shown), std::string::npos) << err.message.substr(0, 600);
        EXPECT_EQ(err.message.find(c.hidden), std::string::npos) << err.message.substr(0, 600);
    }
}

}  // namespace
}  // namespace parlova

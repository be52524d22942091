#include "speech/speech_settings.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/settings.h"
#include "tests/speech/speech_test_env.h"

namespace parlova {
namespace {

class SpeechSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { test::ResetEnvironment(); }
    void TearDown() override { test::ResetEnvironment(); }
};

// How parlova.conf is read and written is config's own (tests/config); here, what a request
// makes of the settings.

TEST_F(SpeechSettingsTest, NoFileMeansDefaultsAndNoKey) {
    const Settings s = LoadSettings();
    EXPECT_FALSE(s.FileProblem()) << s.FileProblem().message;
    const ServiceConfig c = MakeServiceConfig(s);
    EXPECT_FALSE(c.loadError) << c.loadError.message;
    EXPECT_EQ(c.service, ServiceKind::WebSpeech);
    EXPECT_EQ(c.apiKey, "");
    EXPECT_EQ(c.endpoint, "");
    EXPECT_EQ(c.caFile, "");
    EXPECT_EQ(DefaultEndpoint(c.service), "https://www.google.com");
}

// The values and where they came from reach the service: a bad endpoint's error can then say
// where to fix it.
TEST_F(SpeechSettingsTest, TheSettingsAndTheirSourcesReachTheService) {
    test::WriteConfig("service=openai\nendpoint=https://file.example/v1\nmodel=m\n");
    ::setenv("PARLOVA_CA_FILE", "/env/ca.pem", 1);
    ::setenv("PARLOVA_API_KEY", "env-key", 1);
    const ServiceConfig c = MakeServiceConfig(LoadSettings());
    EXPECT_FALSE(c.loadError) << c.loadError.message;
    EXPECT_EQ(c.service, ServiceKind::OpenAI);
    EXPECT_EQ(c.apiKey, "env-key");
    EXPECT_EQ(c.endpoint, "https://file.example/v1");
    EXPECT_EQ(c.endpointSource, test::ConfigFile().string());
    EXPECT_EQ(c.model, "m");
    EXPECT_EQ(c.caFile, "/env/ca.pem");
    EXPECT_EQ(c.caFileSource, "PARLOVA_CA_FILE");
}

TEST_F(SpeechSettingsTest, UnreadableConfigFileIsAnError) {
    // A folder where the file should be: the user meant something, so say so.
    std::filesystem::create_directories(test::ConfigFile());
    const Error err = MakeServiceConfig(LoadSettings()).loadError;
    ASSERT_TRUE(err);
    EXPECT_NE(err.message.find(test::ConfigFile().string()), std::string::npos) << err.message;

    // Of no account when the environment supplies every setting.
    ::setenv("PARLOVA_API_KEY", "k", 1);
    ::setenv("PARLOVA_ENDPOINT", "https://e.example", 1);
    ::setenv("PARLOVA_CA_FILE", "/c.pem", 1);
    ::setenv("PARLOVA_SERVICE", "openai", 1);
    ::setenv("PARLOVA_MODEL", "m", 1);
    EXPECT_FALSE(MakeServiceConfig(LoadSettings()).loadError);
}

// A parlova.conf with lines that cannot be read keeps no one from dictating with a key from
// elsewhere; without one, the request says what is wrong with the file rather than that the
// key is missing, since the key may be on one of those lines.
TEST_F(SpeechSettingsTest, ADamagedFileStopsOnlyARequestWithoutAKey) {
    const std::string path = test::ConfigFile().string();
    struct Case {
        const char* name;
        std::string text;
        const char* envKey;  // nullptr: none
        std::string error;   // "" for none; else the start of the request's error
    };
    const Case cases[] = {
        {"UTF-16 LE, a key in the environment",
         std::string("\xFF\xFE"
                     "a\0=\0K\0\n\0",
                     10),
         "env-key", ""},
        {"UTF-16 LE, no key",
         std::string("\xFF\xFE"
                     "a\0=\0K\0\n\0",
                     10),
         nullptr,
         "The settings file " + path + " is not UTF-8 (it looks like UTF-16); save it as UTF-8"},
        {"UTF-16 without a mark, no key", std::string("a\0p\0i\0_\0k\0e\0y\0=\0K\0", 18), nullptr,
         "The settings file " + path + " is not UTF-8 (it looks like UTF-16); save it as UTF-8"},
        {"a NUL in the model, the key on a good line", std::string("api_key=K\nmodel=a\0b\n", 20),
         nullptr, ""},
        {"a NUL on the key's line", std::string("service=cloud-speech\napi_key=K\0\n", 32), nullptr,
         "The settings file " + path +
             " has lines that cannot be read, which are skipped: "
             "line 2 (a NUL byte)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteConfig(c.text);
        if (c.envKey != nullptr) {
            ::setenv("PARLOVA_API_KEY", c.envKey, 1);
        }
        const ServiceConfig config = MakeServiceConfig(LoadSettings());
        ::unsetenv("PARLOVA_API_KEY");
        EXPECT_EQ(config.loadError.message, c.error);
        if (!c.error.empty()) {
            const auto [text, sent] = SpeechService(config).Transcribe({1}, 16000, "cs-CZ");
            EXPECT_EQ(sent.message, c.error);
            EXPECT_EQ(sent.kind, ErrorKind::Settings);
        }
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

// Reading the settings: where each value comes from, the forms people write by hand, the one
// switch reader, the per-user folders, and files that cannot be read whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/settings.h"
#include "tests/config/config_test_env.h"

namespace parlova {
namespace {

using test::ConfigTest;
namespace fs = std::filesystem;

// A setting's value as text, whatever its type, and its source.
std::pair<std::string, std::string> valueOf(const Settings& s, SettingKey key) {
    auto text = [](const Setting<std::string>& v) { return std::pair(v.value, v.source); };
    auto flag = [](const Setting<bool>& v) {
        return std::pair(std::string(v.value ? "true" : "false"), v.source);
    };
    switch (key) {
        case SettingKey::Service:
            return text(s.service);
        case SettingKey::ApiKey:
            return text(s.apiKey);
        case SettingKey::Endpoint:
            return text(s.endpoint);
        case SettingKey::Model:
            return text(s.model);
        case SettingKey::CaFile:
            return text(s.caFile);
        case SettingKey::CzechNbsp:
            return flag(s.czechNbsp);
        case SettingKey::Replacements:
            return text(s.replacements);
        case SettingKey::Shortcut:
            return text(s.shortcut);
        case SettingKey::Typing:
            return flag(s.typing);
        case SettingKey::History:
            return flag(s.history);
        case SettingKey::TerminalEnter:
            return flag(s.terminalEnter);
        case SettingKey::Terminals:
            return text(s.terminals);
        case SettingKey::Sound:
            return flag(s.sound);
        case SettingKey::LocalModel:
            return text(s.localModel);
        case SettingKey::LocalPunctuation:
            return flag(s.localPunctuation);
    }
    return {};
}

constexpr char kFile[] = "FILE";  // stands for parlova.conf's path in a source

// Per setting, the environment first, then the file, then the default; an empty variable or
// value counts as unset, and a later line overrides an earlier one.
TEST_F(ConfigTest, EachSettingComesFromTheEnvironmentThenTheFileThenItsDefault) {
    struct Case {
        SettingKey key;
        const char* variable;  // nullptr: none
        const char* env;       // nullptr: unset
        std::string file;      // parlova.conf
        std::string value;
        std::string source;
    };
    const Case cases[] = {
        {SettingKey::Service, "PARLOVA_SERVICE", "openai", "service=cloud-speech\n", "openai",
         "PARLOVA_SERVICE"},
        {SettingKey::Service, "PARLOVA_SERVICE", "", "service=cloud-speech\n", "cloud-speech",
         kFile},
        {SettingKey::Service, "PARLOVA_SERVICE", nullptr, "", "", ""},
        {SettingKey::ApiKey, "PARLOVA_API_KEY", "  env-key  ", "api_key=file-key\n", "env-key",
         "PARLOVA_API_KEY"},
        {SettingKey::ApiKey, "PARLOVA_API_KEY", nullptr, "api_key=first\napi_key=second\n",
         "second", kFile},
        {SettingKey::Endpoint, "PARLOVA_ENDPOINT", "https://env.example",
         "endpoint=https://file.example\n", "https://env.example", "PARLOVA_ENDPOINT"},
        {SettingKey::Endpoint, "PARLOVA_ENDPOINT", nullptr,
         "endpoint=https://file.example\nendpoint=\n", "https://file.example", kFile},
        {SettingKey::Model, "PARLOVA_MODEL", "env-model", "", "env-model", "PARLOVA_MODEL"},
        {SettingKey::Model, "PARLOVA_MODEL", nullptr, "model = whisper-large-v3 \n",
         "whisper-large-v3", kFile},
        {SettingKey::CaFile, "PARLOVA_CA_FILE", "/env/ca.pem", "ca_file=/file/ca.pem\n",
         "/env/ca.pem", "PARLOVA_CA_FILE"},
        {SettingKey::CaFile, "PARLOVA_CA_FILE", nullptr, "ca_file=\n", "", ""},
        {SettingKey::CzechNbsp, nullptr, nullptr, "czech_nbsp=true\n", "true", kFile},
        {SettingKey::CzechNbsp, nullptr, nullptr, "", "false", ""},
        {SettingKey::Shortcut, nullptr, nullptr, "shortcut=Meta+D\n", "Meta+D", kFile},
        {SettingKey::Shortcut, nullptr, nullptr, "shortcut=\n", "Ctrl+Alt+Space", ""},
        {SettingKey::Typing, nullptr, nullptr, "typing=off\n", "false", kFile},
        {SettingKey::Typing, nullptr, nullptr, "", "true", ""},
        {SettingKey::History, nullptr, nullptr, "history=off\nhistory=on\n", "true", kFile},
        {SettingKey::History, nullptr, nullptr, "# history=off\n", "true", ""},
        {SettingKey::TerminalEnter, nullptr, nullptr, "terminal_enter=yes\n", "true", kFile},
        {SettingKey::TerminalEnter, nullptr, nullptr, "", "false", ""},
        {SettingKey::Terminals, nullptr, nullptr, "terminals = kitty, MyTerm\n", "kitty, MyTerm",
         kFile},
        {SettingKey::Sound, nullptr, nullptr, "sound=off\n", "false", kFile},
        {SettingKey::Sound, nullptr, nullptr, "", "true", ""},
        {SettingKey::LocalModel, "PARLOVA_LOCAL_MODEL", "/models/mine.bin", "local_model=small\n",
         "/models/mine.bin", "PARLOVA_LOCAL_MODEL"},
        {SettingKey::LocalModel, "PARLOVA_LOCAL_MODEL", nullptr, "local_model=base\n", "base",
         kFile},
        {SettingKey::LocalPunctuation, nullptr, nullptr, "local_punctuation=on\n", "true", kFile},
        {SettingKey::LocalPunctuation, nullptr, nullptr, "", "false", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SettingName(c.key)) + " / " + c.file);
        if (c.env != nullptr) {
            ::setenv(c.variable, c.env, 1);
        }
        Write(conf(), c.file);
        const Settings s = LoadSettings();
        if (c.variable != nullptr) {
            ::unsetenv(c.variable);
        }
        EXPECT_FALSE(s.FileProblem()) << s.FileProblem().message;
        const auto [value, source] = valueOf(s, c.key);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(source, c.source == kFile ? conf().string() : c.source);
    }

    // The word list is a file of its own, taken as it is.
    Write(list(), "parlová => Parlova\r\nbez šipky");
    const Settings s = LoadSettings();
    EXPECT_EQ(valueOf(s, SettingKey::Replacements),
              std::pair(std::string("parlová => Parlova\r\nbez šipky"), list().string()));
    EXPECT_EQ(s.replacementsPath, list().string());
    EXPECT_EQ(s.configPath, conf().string());
    fs::remove(list());
    EXPECT_EQ(valueOf(LoadSettings(), SettingKey::Replacements),
              std::pair(std::string(), std::string()));
}

// What people put into parlova.conf by hand, and what each line means.
TEST_F(ConfigTest, ReadsTheFormsPeopleWriteByHand) {
    struct Case {
        const char* name;
        std::string text;
        std::string apiKey;
        std::string endpoint;
    };
    const Case cases[] = {
        {"comments, white space, a line without =, a byte order mark",
         "\xEF\xBB\xBF# Parlova settings\r\n\r\n  api_key =  AIza-from-file  "
         "\r\nunknown=ignored\r\n"
         "just some words\r\n   # endpoint=https://commented.example\r\n"
         "\tendpoint\t=\thttps://speech.example:8443\r\n",
         "AIza-from-file", "https://speech.example:8443"},
        {"double quotes", "api_key=\"K\"\nendpoint = \"https://e.example\"  \n", "K",
         "https://e.example"},
        {"single quotes, spaces inside kept", "api_key='  K 2 '\n", "  K 2 ", ""},
        {"one pair only", "api_key=\"\"K\"\"\n", "\"K\"", ""},
        {"quotes that do not match stay", "api_key=\"K'\nendpoint=\"https://e.example\n", "\"K'",
         "\"https://e.example"},
        {"empty quotes unset nothing", "api_key=K\napi_key=\"\"\n", "K", ""},
        {"a lone quote", "api_key=\"\n", "\"", ""},
        {"an = in the value", "api_key=a=b==\n", "a=b==", ""},
        {"a byte order mark on a later line, as in files put together",
         "# one\n\xEF\xBB\xBF"
         "api_key=K\n",
         "K", ""},
        {"CR-only line ends", "# old Mac\rapi_key=K\rendpoint=https://e.example\r", "K",
         "https://e.example"},
        {"CRLF line ends, no final one", "api_key=K\r\nendpoint=https://e.example", "K",
         "https://e.example"},
        {"mixed line ends", "api_key=K\r\rendpoint=https://e.example\n", "K", "https://e.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(conf(), c.text);
        const Settings s = LoadSettings();
        EXPECT_FALSE(s.FileProblem()) << s.FileProblem().message;
        EXPECT_EQ(s.apiKey.value, c.apiKey);
        EXPECT_EQ(s.endpoint.value, c.endpoint);
    }
}

// One reader for every switch: each form, in any case, means the same in each of them.
TEST_F(ConfigTest, EverySwitchTakesTheSameWords) {
    struct Case {
        const char* text;
        std::optional<bool> on;
    };
    const Case cases[] = {
        {"on", true},
        {"ON", true},
        {"true", true},
        {"True", true},
        {"yes", true},
        {"YeS", true},
        {"1", true},
        {"off", false},
        {"Off", false},
        {"false", false},
        {"FALSE", false},
        {"no", false},
        {"No", false},
        {"0", false},
        {"", std::nullopt},
        {"2", std::nullopt},
        {"onn", std::nullopt},
        {"y", std::nullopt},
        {"enabled", std::nullopt},
        {"01", std::nullopt},
        {"tru\xC3\xA9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadSwitch(c.text), c.on);
        if (c.text[0] == '\0') {
            continue;  // an empty value is no value at all
        }
        // Each switch set the other way from its default, so that the default cannot pass.
        for (const auto& [name, byDefault] :
             {std::pair("czech_nbsp", false), std::pair("typing", true), std::pair("history", true),
              std::pair("terminal_enter", false), std::pair("sound", true),
              std::pair("local_punctuation", false)}) {
            SCOPED_TRACE(name);
            Write(conf(), std::string(name) + " = " + c.text + "\n");
            const Settings s = LoadSettings();
            const std::string n = name;
            const bool value = n == "czech_nbsp"          ? s.czechNbsp.value
                               : n == "typing"            ? s.typing.value
                               : n == "terminal_enter"    ? s.terminalEnter.value
                               : n == "sound"             ? s.sound.value
                               : n == "local_punctuation" ? s.localPunctuation.value
                                                          : s.history.value;
            EXPECT_EQ(value, c.on.value_or(byDefault));
            if (c.on) {
                EXPECT_TRUE(s.notUnderstood.empty());
            } else {
                ASSERT_EQ(s.notUnderstood.size(), 1u);
                EXPECT_EQ(s.notUnderstood[0].message, std::string(name) + "= in " +
                                                          conf().string() + ": \"" + c.text +
                                                          "\" is neither on nor off");
            }
        }
    }
}

TEST(ConfigFolders, FollowTheBaseDirectoryRules) {
    struct Case {
        const char* variable;
        const char* value;   // nullptr: unset
        const char* home;    // nullptr: unset
        const char* folder;  // nullptr: an error
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", "/cfg", "/home/u", "/cfg/parlova"},
        {"XDG_CONFIG_HOME", nullptr, "/home/u", "/home/u/.config/parlova"},
        {"XDG_CONFIG_HOME", "relative/dir", "/home/u", "/home/u/.config/parlova"},
        {"XDG_CONFIG_HOME", "", "/home/u", "/home/u/.config/parlova"},
        {"XDG_CONFIG_HOME", nullptr, nullptr, nullptr},
        {"XDG_CONFIG_HOME", "/cfg", nullptr, "/cfg/parlova"},
        {"XDG_DATA_HOME", "/data", "/home/u", "/data/parlova"},
        {"XDG_DATA_HOME", nullptr, "/home/u", "/home/u/.local/share/parlova"},
        {"XDG_DATA_HOME", "relative/dir", "/home/u", "/home/u/.local/share/parlova"},
        {"XDG_DATA_HOME", "", "/home/u", "/home/u/.local/share/parlova"},
        {"XDG_DATA_HOME", nullptr, nullptr, nullptr},
    };
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome != nullptr ? savedHome : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + (c.value ? c.value : "(unset)") +
                     " HOME=" + (c.home ? c.home : "(unset)"));
        c.value ? ::setenv(c.variable, c.value, 1) : ::unsetenv(c.variable);
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        const bool config = std::string(c.variable) == "XDG_CONFIG_HOME";
        auto [folder, err] = config ? ConfigFolder() : DataFolder();
        const std::string conf = PathInConfigFolder("parlova.conf");
        ::unsetenv(c.variable);
        if (c.folder == nullptr) {
            ASSERT_TRUE(err);
            EXPECT_NE(err.message.find(c.variable), std::string::npos) << err.message;
            if (config) {
                EXPECT_EQ(conf, "");
            }
        } else {
            EXPECT_FALSE(err) << err.message;
            EXPECT_EQ(folder, fs::path(c.folder));
            if (config) {
                EXPECT_EQ(conf, std::string(c.folder) + "/parlova.conf");
            }
        }
    }
    ::setenv("HOME", home.c_str(), 1);

    // Without a folder there is nothing to read, and nothing to save into.
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    ::setenv("PARLOVA_MODEL", "m", 1);
    const Settings s = LoadSettings();
    ::unsetenv("PARLOVA_MODEL");
    const Error saved = SaveSettings(s);
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(s.model.value, "m");
    EXPECT_EQ(s.configPath, "");
    EXPECT_FALSE(s.FileProblem());
    ASSERT_TRUE(saved);
    EXPECT_NE(saved.message.find("configuration folder"), std::string::npos) << saved.message;
}

// A file that is there but cannot be read is said so, not taken for a missing one; what the
// environment sets still counts.
TEST_F(ConfigTest, AFileThatCannotBeReadIsAnErrorOfItsOwn) {
    fs::create_directories(conf());  // a folder where the file should be
    ::setenv("PARLOVA_API_KEY", "env-key", 1);
    const Settings s = LoadSettings();
    ASSERT_TRUE(s.fileError);
    EXPECT_EQ(s.FileProblem().message, s.fileError.message);
    EXPECT_NE(s.fileError.message.find(conf().string()), std::string::npos) << s.fileError.message;
    EXPECT_EQ(s.apiKey.value, "env-key");
    EXPECT_TRUE(s.damagedLines.empty());

    fs::remove(conf());
    fs::create_directories(list());
    const Settings t = LoadSettings();
    EXPECT_FALSE(t.fileError);
    ASSERT_TRUE(t.replacementsError);
    EXPECT_NE(t.replacementsError.message.find(list().string()), std::string::npos);
}

}  // namespace
}  // namespace parlova

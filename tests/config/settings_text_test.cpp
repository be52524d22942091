// What is not plain text, in a value or in the file: control characters refused in every value,
// and a damaged parlova.conf read line by line and replaced only when asked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "tests/config/config_test_env.h"

namespace parlova {
namespace {

using test::ConfigTest;
using test::FileWrites;
using namespace std::string_literals;

// A NUL, a line break or any other control character, or bytes that are not UTF-8, in any
// value: refused with the setting's name, and nothing is written. The word list alone may
// hold tabs and line breaks.
TEST_F(ConfigTest, ControlCharactersAreRefusedInEveryValue) {
    struct Field {
        SettingKey key;
        const char* named;  // in the message
        Setting<std::string> Settings::*member;
    };
    const Field fields[] = {
        {SettingKey::Service, "speech service", &Settings::service},
        {SettingKey::ApiKey, "API key", &Settings::apiKey},
        {SettingKey::Endpoint, "endpoint", &Settings::endpoint},
        {SettingKey::Model, "model", &Settings::model},
        {SettingKey::CaFile, "CA certificate file", &Settings::caFile},
        {SettingKey::Replacements, "personal word list", &Settings::replacements},
        {SettingKey::Shortcut, "shortcut", &Settings::shortcut},
        {SettingKey::Terminals, "list of terminals", &Settings::terminals},
        {SettingKey::LocalModel, "offline model", &Settings::localModel},
    };
    struct Bad {
        std::string value;
        const char* says;
        bool inList;  // refused in the word list too
    };
    const Bad bads[] = {
        {"whisper\0-1"s, "U+0000", true}, {"whisper\n-1", "U+000A", false},
        {"whisper\r-1", "U+000D", false}, {"whisper\t-1", "U+0009", false},
        {"\x1b[31mred", "U+001B", true},  {"whisper\x7f", "U+007F", true},
        {"\x01", "U+0001", true},         {"ko\xe8ka", "is not UTF-8", true},
        {"ok\xC3", "is not UTF-8", true},
    };
    const std::string before = "# kept\nmodel=old\n";
    for (const Field& f : fields) {
        for (const Bad& bad : bads) {
            SCOPED_TRACE(std::string(f.named) + ": " + bad.says);
            const bool wordList = f.key == SettingKey::Replacements;
            const Error err = CheckSettingValue(f.key, bad.value);
            if (wordList && !bad.inList) {
                EXPECT_FALSE(err) << err.message;
                continue;
            }
            ASSERT_TRUE(err);
            EXPECT_EQ(err.kind, ErrorKind::Settings);
            EXPECT_NE(err.message.find(f.named), std::string::npos) << err.message;
            EXPECT_NE(err.message.find(bad.says), std::string::npos) << err.message;

            Write(conf(), before);
            Write(list(), "a => b\n");
            Settings s = LoadSettings();
            (s.*f.member).value = bad.value;
            const auto problems = CheckSettings(s);
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(problems[0].setting, f.key);
            EXPECT_EQ(problems[0].message, err.message);
            FileWrites writes(folder());
            const Error saved = SaveSettings(s);
            // The key never reaches a file, so there is nothing for a save to refuse.
            EXPECT_EQ(static_cast<bool>(saved), f.key != SettingKey::ApiKey) << saved.message;
            EXPECT_TRUE(writes.Take().empty());
            EXPECT_EQ(Read(conf()), before);
            EXPECT_EQ(Read(list()), "a => b\n");
        }
    }
    for (const char* fine :
         {"whisper-1", "https://e.example:8443/v1?x=1#y", "Černá\u00A0Hora", "\"quoted\"", ""}) {
        EXPECT_FALSE(CheckSettingValue(SettingKey::Model, fine)) << fine;
    }
    EXPECT_FALSE(CheckSettingValue(SettingKey::Replacements, "a => b\r\n\tc => d\n"));
    EXPECT_TRUE(CheckSettings(LoadSettings()).empty());
}

// A parlova.conf with lines that are not UTF-8 text still gives its other lines, names the bad
// ones by number, and keeps the environment's values; a save that would drop those lines
// needs the caller's word, and then keeps every readable line.
TEST_F(ConfigTest, ADamagedFileIsReadLineByLineAndReplacedOnlyWhenAsked) {
    struct Case {
        const char* name;
        std::string text;
        std::string service;  // as read
        bool czechNbsp;
        std::vector<size_t> damaged;
        std::string message;   // a part of the damage message
        std::string replaced;  // the file after a replacing save that sets model=m
    };
    const Case cases[] = {
        {"a model name saved with a NUL",
         "service=openai\nmodel=whisper\0-1\nczech_nbsp=on\n# mine\nunknown=kept\n"s,
         "openai",
         true,
         {2},
         "line 2 (a NUL byte)",
         "service=openai\nczech_nbsp=on\n# mine\nunknown=kept\nmodel=m\n"},
        {"Latin-2 lines",
         "# nastaven\xed\r\nservice=cloud-speech\r\nendpoint=https://ko\xe8ka.example\r\n",
         "cloud-speech",
         false,
         {1, 3},
         "lines 1 (not UTF-8), 3 (not UTF-8)",
         "service=cloud-speech\r\nmodel=m\r\n"},
        {"a terminal's escape codes",
         "model=\x1b[31mred\nczech_nbsp=1\n",
         "",
         true,
         {1},
         "line 1 (a control character)",
         "czech_nbsp=1\nmodel=m\n"},
        {"seven bad lines",
         "a\x01\nb\x01\nc\x01\nd\x01\ne\x01\nf\x01\ng\x01\nservice=openai\n",
         "openai",
         false,
         {1, 2, 3, 4, 5, 6, 7},
         "lines 1 (a control character), 2 (",
         "service=openai\nmodel=m\n"},
        {"UTF-16 LE with its mark",
         "\xFF\xFEs\0=\0x\0\n\0"s,
         "",
         false,
         {1, 2},
         "is not UTF-8 (it looks like UTF-16); save it as UTF-8",
         "model=m\n"},
        {"UTF-16 BE with its mark",
         "\xFE\xFF\0s\0=\0x\0\n"s,
         "",
         false,
         {1},
         "is not UTF-8 (it looks like UTF-16); save it as UTF-8",
         "model=m\n"},
        {"UTF-16 without a mark",
         "s\0e\0r\0v\0i\0c\0e\0=\0x\0"s,
         "",
         false,
         {1},
         "is not UTF-8 (it looks like UTF-16)",
         "model=m\n"},
    };
    ::setenv("PARLOVA_API_KEY", "env-key", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(conf(), c.text);
        Settings s = LoadSettings();
        EXPECT_FALSE(s.fileError) << s.fileError.message;
        EXPECT_EQ(s.service.value, c.service);
        EXPECT_EQ(s.czechNbsp.value, c.czechNbsp);
        EXPECT_EQ(s.model.value, "");
        EXPECT_EQ(s.apiKey.value, "env-key");  // dictation still has its key
        std::vector<size_t> numbers;
        for (const DamagedLine& line : s.damagedLines) {
            numbers.push_back(line.line);
        }
        EXPECT_EQ(numbers, c.damaged);
        ASSERT_TRUE(s.damage);
        EXPECT_EQ(s.FileProblem().message, s.damage.message);
        EXPECT_NE(s.damage.message.find(conf().string()), std::string::npos) << s.damage.message;
        EXPECT_NE(s.damage.message.find(c.message), std::string::npos) << s.damage.message;
        EXPECT_LT(s.damage.message.size(), conf().string().size() + 300);

        // Nothing to change: nothing written, and no complaint.
        FileWrites writes(folder());
        EXPECT_FALSE(SaveSettings(s));
        // A change: refused unless the caller says the bad lines may go.
        s.model.value = "m";
        const Error refused = SaveSettings(s);
        ASSERT_TRUE(refused);
        EXPECT_NE(refused.message.find(c.message), std::string::npos) << refused.message;
        EXPECT_TRUE(writes.Take().empty());
        EXPECT_EQ(Read(conf()), c.text);

        ASSERT_FALSE(SaveSettings(s, DamagedFile::Replace));
        EXPECT_EQ(writes.Take().at("parlova.conf"), 1);
        EXPECT_EQ(Read(conf()), c.replaced);
        const Settings back = LoadSettings();
        EXPECT_FALSE(back.FileProblem()) << back.FileProblem().message;
        EXPECT_EQ(back.model.value, "m");
        EXPECT_EQ(back.service.value, c.service);
    }

    // Replacing with nothing else to change takes only the bad lines out.
    Write(conf(), "service=openai\nmodel=a\0b\n"s);
    ASSERT_FALSE(SaveSettings(LoadSettings(), DamagedFile::Replace));
    EXPECT_EQ(Read(conf()), "service=openai\n");
}

}  // namespace
}  // namespace parlova

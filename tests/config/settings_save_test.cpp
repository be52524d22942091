// Saving the settings: one write of each file, every line the program does not know kept, and
// the environment's values and the key never written.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "tests/config/config_test_env.h"

namespace parlova {
namespace {

using test::ConfigTest;
using test::FileWrites;
namespace fs = std::filesystem;
using namespace std::string_literals;

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Every setting changed at once is one replacement of parlova.conf and one of the word list,
// as the kernel counts renames and writes; saving what is already there writes nothing.
TEST_F(ConfigTest, OneSaveWritesEachFileOnce) {
    Write(conf(), "# mine\nunknown=kept\ntyping=off\n");
    FileWrites writes(folder());
    ASSERT_TRUE(writes.Ok());
    Settings s = LoadSettings();
    s.service.value = "openai";
    s.endpoint.value = "https://e.example/v1";
    s.model.value = "whisper-large-v3";
    s.caFile.value = "/etc/ca.pem";
    s.czechNbsp.value = true;
    s.replacements.value = "parlová => Parlova";
    s.shortcut.value = "Meta+D";
    s.typing.value = true;
    s.history.value = false;
    s.localModel.value = "small";
    s.localPunctuation.value = true;
    ASSERT_FALSE(SaveSettings(s));
    const auto counts = writes.Take();
    EXPECT_EQ(counts.at("parlova.conf"), 1);
    EXPECT_EQ(counts.at("replacements.txt"), 1);
    EXPECT_EQ(Read(conf()),
              "# mine\nunknown=kept\ntyping=on\nservice=openai\nendpoint=https://e.example/v1\n"
              "model=whisper-large-v3\nca_file=/etc/ca.pem\nczech_nbsp=true\nshortcut=Meta+D\n"
              "history=off\nlocal_model=small\nlocal_punctuation=on\n");
    EXPECT_EQ(Read(list()), "parlová => Parlova\n");
    EXPECT_EQ(filesIn(folder()), (std::set<std::string>{"parlova.conf", "replacements.txt"}));

    const Settings back = LoadSettings();
    EXPECT_EQ(back.service.value, "openai");
    EXPECT_EQ(back.shortcut.value, "Meta+D");
    EXPECT_TRUE(back.czechNbsp.value);
    EXPECT_FALSE(back.history.value);
    EXPECT_EQ(back.localModel.value, "small");
    EXPECT_TRUE(back.localPunctuation.value);
    EXPECT_EQ(back.replacements.value, "parlová => Parlova\n");
    ASSERT_FALSE(SaveSettings(back));
    EXPECT_TRUE(writes.Take().empty());

    // Defaults saved into a folder without files create none.
    fs::remove(conf());
    fs::remove(list());
    writes.Take();
    ASSERT_FALSE(SaveSettings(LoadSettings()));
    EXPECT_TRUE(writes.Take().empty());
    EXPECT_TRUE(filesIn(folder()).empty());
}

// The writer replaces what changed, drops what was unset, and keeps every line it does not
// know byte for byte, line ends included; what it wrote reads back as what was set.
TEST_F(ConfigTest, SavingKeepsEveryLineItDoesNotKnow) {
    struct Case {
        const char* name;
        std::string before;  // empty: no file yet
        std::function<void(Settings&)> change;
        std::string after;
    };
    const Case cases[] = {
        {"a new file", "",
         [](Settings& s) {
             s.service.value = "openai"s;
             s.model.value = "m"s;
         },
         "service=openai\nmodel=m\n"},
        {"replaced in place, later duplicates dropped",
         "# mine\r\nendpoint = https://old.example\r\nunknown=kept\nendpoint=https://dup\n"
         "  # endpoint=https://commented\n",
         [](Settings& s) { s.endpoint.value = "https://new.example"s; },
         "# mine\r\nendpoint=https://new.example\r\nunknown=kept\n"
         "  # endpoint=https://commented\n"},
        {"a hand-written key removed, the rest kept",
         "service=web-speech\napi_key=AIza-hand\nfuture=1",
         [](Settings& s) {
             s.apiKey.value.clear();
             s.service.value = "openai"s;
         },
         "service=openai\nfuture=1\n"},
        {"an unset value takes its line out", "model=m\n# c\n",
         [](Settings& s) { s.model.value.clear(); }, "# c\n"},
        {"CR-only line ends", "a=1\rmodel=old\rb=2", [](Settings& s) { s.model.value = "new"s; },
         "a=1\rmodel=new\rb=2\r"},
        {"CRLF line ends, a line added", "a=1\r\n", [](Settings& s) { s.model.value = "new"s; },
         "a=1\r\nmodel=new\r\n"},
        {"a byte order mark stays first", "\xEF\xBB\xBFmodel=old\nx=1\n",
         [](Settings& s) { s.model.value = "new"s; }, "\xEF\xBB\xBFmodel=new\nx=1\n"},
        {"a byte order mark on a line taken out moves to the next line",
         "\xEF\xBB\xBFmodel=old\n\xEF\xBB\xBFx=1\nmodel=dup\n\xEF\xBB\xBFmodel=dup\ny=2\n",
         [](Settings& s) { s.model.value.clear(); }, "\xEF\xBB\xBFx=1\n\xEF\xBB\xBFy=2\n"},
        {"Czech no-break spaces off take no line", "czech_nbsp=true\nx=1\n",
         [](Settings& s) { s.czechNbsp.value = false; }, "x=1\n"},
        {"typing back to its default is said", "typing=off\n",
         [](Settings& s) { s.typing.value = true; }, "typing=on\n"},
        {"a switch written another way stays as written", "czech_nbsp=YES\nhistory=0\n",
         [](Settings& s) { s.model.value = "m"s; }, "czech_nbsp=YES\nhistory=0\nmodel=m\n"},
        {"a switch nobody can read is replaced by the value in use", "history=nope\nx=1\n",
         [](Settings&) {}, "history=on\nx=1\n"},
        {"the shortcut back to its default is said", "shortcut=Meta+D\n",
         [](Settings& s) { s.shortcut.value = kDefaultShortcut; }, "shortcut=Ctrl+Alt+Space\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(conf());
        if (!c.before.empty()) {
            Write(conf(), c.before);
        }
        Settings s = LoadSettings();
        c.change(s);
        ASSERT_FALSE(SaveSettings(s));
        EXPECT_EQ(Read(conf()), c.after);
        const Settings back = LoadSettings();
        EXPECT_EQ(back.model.value, s.model.value);
        EXPECT_EQ(back.endpoint.value, s.endpoint.value);
        EXPECT_EQ(back.czechNbsp.value, s.czechNbsp.value);
        EXPECT_EQ(back.typing.value, s.typing.value);
        EXPECT_TRUE(back.notUnderstood.empty());
    }
}

// Whatever a value holds, the line written for it reads back as it.
TEST_F(ConfigTest, WrittenValuesReadBackAsTheyWere) {
    struct Case {
        std::string value;
        std::string line;  // "" where any line that reads back will do
    };
    const Case cases[] = {
        {"\"quoted\"", "model=\"\"quoted\"\"\n"},
        {" spaced ", "model=\" spaced \"\n"},
        {"'single'", "model=\"'single'\"\n"},
        {"\"", ""},
        {"#not a comment", ""},
        {"a=b==c", ""},
        {"Černá\u00A0Hora ☃", ""},
        {"\"mixed'", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        fs::remove(conf());
        Settings s = LoadSettings();
        s.model.value = c.value;
        ASSERT_FALSE(SaveSettings(s));
        if (!c.line.empty()) {
            EXPECT_EQ(Read(conf()), c.line);
        }
        EXPECT_EQ(LoadSettings().model.value, c.value);
    }
}

// What the environment sets is the environment's: a save never writes it, whatever the caller
// put in its place, and the file's own line for it stays as it was. A key is never written at
// all; clearing it only takes out a hand-written line.
TEST_F(ConfigTest, NeitherTheEnvironmentsValuesNorAKeyAreWritten) {
    const std::string before = "service=web-speech\nendpoint=https://file.example\napi_key=K\n";
    Write(conf(), before);
    ::setenv("PARLOVA_SERVICE", "openai", 1);
    ::setenv("PARLOVA_ENDPOINT", "https://env.example", 1);
    ::setenv("PARLOVA_MODEL", "env-model", 1);
    Settings s = LoadSettings();
    EXPECT_EQ(s.service.value, "openai");
    s.service.value = "cloud-speech";
    s.model.value = "other-model";
    s.caFile.value = "/ca.pem";
    s.apiKey = {"typed-key", "the keyring"};
    FileWrites writes(folder());
    ASSERT_FALSE(SaveSettings(s));
    EXPECT_EQ(Read(conf()), before + "ca_file=/ca.pem\n");
    EXPECT_EQ(writes.Take().at("parlova.conf"), 1);

    // Made by hand, without the sources: the environment of this moment still rules.
    Settings byHand;
    byHand.service.value = "cloud-speech";
    byHand.endpoint.value = "https://hand.example";
    byHand.model.value = "hand-model";
    byHand.caFile.value = "/ca.pem";
    byHand.apiKey.value = "hand-key";
    ASSERT_FALSE(SaveSettings(byHand));
    EXPECT_EQ(Read(conf()), before + "ca_file=/ca.pem\n");
    EXPECT_TRUE(writes.Take().empty());

    // Unless the environment sets the key, clearing it takes the file's line out.
    s.apiKey.value.clear();
    ASSERT_FALSE(SaveSettings(s));
    EXPECT_EQ(Read(conf()), "service=web-speech\nendpoint=https://file.example\nca_file=/ca.pem\n");
    ::setenv("PARLOVA_API_KEY", "env-key", 1);
    Write(conf(), before);
    ASSERT_FALSE(SaveSettings(byHand));
    byHand.apiKey.value.clear();
    ASSERT_FALSE(SaveSettings(byHand));
    EXPECT_EQ(Read(conf()), before + "ca_file=/ca.pem\n");
}

// A file that exists but cannot be read is never replaced: its lines would be lost.
TEST_F(ConfigTest, AFileThatCannotBeReadIsNeverReplaced) {
    fs::create_directories(conf());
    Settings s = LoadSettings();
    s.model.value = "m";
    for (const DamagedFile mode : {DamagedFile::Refuse, DamagedFile::Replace}) {
        const Error err = SaveSettings(s, mode);
        ASSERT_TRUE(err);
        EXPECT_NE(err.message.find(conf().string()), std::string::npos) << err.message;
        EXPECT_TRUE(fs::is_directory(conf()));
    }
}

// Every file written is the user's alone, also where the one it replaces was open to others.
TEST_F(ConfigTest, EveryFileWrittenIsPrivate) {
    Settings s = LoadSettings();
    s.model.value = "x";
    s.replacements.value = "a => b";
    ASSERT_FALSE(SaveSettings(s));
    const auto userOnly = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(conf()).permissions() & fs::perms::all, userOnly);
    EXPECT_EQ(fs::status(list()).permissions() & fs::perms::all, userOnly);
    fs::permissions(conf(), fs::perms::group_read, fs::perm_options::add);
    s.model.value = "y";
    ASSERT_FALSE(SaveSettings(s));
    EXPECT_EQ(fs::status(conf()).permissions() & fs::perms::all, userOnly);
}

}  // namespace
}  // namespace parlova

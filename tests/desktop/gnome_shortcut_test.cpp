// Parlova's entry among GNOME's custom keyboard shortcuts, through real GSettings kept in a
// keyfile of this program's own (never the user's settings), with other programs' entries
// around it; the shortcut in GNOME's and sway's notations; the desktop told apart by
// XDG_CURRENT_DESKTOP.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <QKeySequence>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/gnome_shortcuts.h"
#include "tests/support/desktop/gnome_settings.h"

namespace parlova {
namespace {

namespace fs = std::filesystem;
namespace gs = testing::gnome_settings;
using Paths = std::vector<std::string>;

const fs::path kSettingsHome = gs::UseKeyfileSettings();

const std::string kFolder = gnome::kEntryFolder;
const std::string kProgram = "/opt/parlova/bin/parlova";
const std::string kOurPath = kFolder + "parlova/";

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The words GNOME's settings daemon makes of a command before it runs it.
std::vector<std::string> Words(const std::string& command) {
    gint argc = 0;
    gchar** argv = nullptr;
    std::vector<std::string> words;
    if (g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) {
        words.assign(argv, argv + argc);
        g_strfreev(argv);
    }
    return words;
}

QKeySequence Keys(const char* portable) {
    return QKeySequence::fromString(QString::fromLatin1(portable), QKeySequence::PortableText);
}

class GnomeShortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        if (gs::WithoutSchemas()) {
            return;
        }
        ASSERT_EQ(gnome::Missing(), "") << "GNOME's schema is installed by scripts/setup";
        gs::Clear(kUsed);
    }
    void TearDown() override {
        if (!gs::WithoutSchemas()) {
            gs::Clear(kUsed);
        }
    }

    // Every path a test writes, so that each starts from nothing when they share a process.
    const Paths kUsed{kOurPath,
                      kFolder + "parlova1/",
                      kFolder + "parlova2/",
                      kFolder + "custom0/",
                      kFolder + "custom1/",
                      kFolder + "custom2/",
                      kFolder + "custom3/"};
};

gs::Entry Foreign(const std::string& name, const std::string& command, const char* binding) {
    return {kFolder + name + "/", name, command, binding};
}

// The whole round: other entries kept in their order (a path GSettings cannot even take among
// them), a second Add updating the one entry, Remove taking only Parlova's.
TEST_F(GnomeShortcuts, AddUpdateAndRemoveLeaveOtherEntriesAsTheyWere) {
    const gs::Entry terminal = Foreign("custom0", "gnome-terminal", "<Super>t");
    const gs::Entry notes = Foreign("custom1", "sh -c 'echo hi > /tmp/x'", "<Control><Alt>n");
    gs::Write(terminal);
    gs::Write(notes);
    const Paths others{terminal.path, "not a path", notes.path};
    gs::SetList(others);

    ASSERT_FALSE(AddGnomeShortcut(kProgram, Keys("Ctrl+Alt+Space")));
    Paths expected = others;
    expected.push_back(kOurPath);
    EXPECT_EQ(gs::List(), expected);
    EXPECT_EQ(gs::Read(kOurPath),
              (gs::Entry{kOurPath, "Parlova", kProgram + " --toggle", "<Control><Alt>space"}));
    EXPECT_EQ(gs::Read(terminal.path), terminal);
    EXPECT_EQ(gs::Read(notes.path), notes);
    GnomeShortcut found = FindGnomeShortcut(kProgram);
    EXPECT_EQ(found.missing, "");
    EXPECT_TRUE(found.added);
    EXPECT_EQ(found.binding, "<Control><Alt>space");
    // The store is this program's keyfile, not the user's settings.
    EXPECT_NE(ReadText(gs::Keyfile()).find(kProgram + " --toggle"), std::string::npos)
        << gs::Keyfile();

    ASSERT_FALSE(AddGnomeShortcut(kProgram, Keys("Ctrl+Shift+F5")));
    EXPECT_EQ(gs::List(), expected) << "one entry, updated in place";
    EXPECT_EQ(gs::Read(kOurPath).binding, "<Control><Shift>F5");
    EXPECT_EQ(FindGnomeShortcut(kProgram).binding, "<Control><Shift>F5");
    EXPECT_FALSE(FindGnomeShortcut("/usr/bin/parlova").added) << "another copy's entry is not";

    ASSERT_FALSE(RemoveGnomeShortcut(kProgram));
    EXPECT_EQ(gs::List(), others);
    EXPECT_FALSE(gs::HoldsValues(kOurPath)) << "its keys are reset";
    EXPECT_EQ(gs::Read(terminal.path), terminal);
    EXPECT_EQ(gs::Read(notes.path), notes);
    EXPECT_FALSE(FindGnomeShortcut(kProgram).added);
    EXPECT_FALSE(RemoveGnomeShortcut(kProgram)) << "nothing to remove is no failure";
    EXPECT_EQ(gs::List(), others);
}

// Only an entry whose command is exactly this program with --toggle is Parlova's; every other
// one, whatever it is called and wherever it lies, stays as it was.
TEST_F(GnomeShortcuts, TellsItsOwnEntryFromEveryOther) {
    struct Case {
        const char* what;
        std::vector<gs::Entry> before;  // written, and listed in this order
        Paths unlisted;                 // of `before`: written but left out of the list
        std::string own;                // where Parlova's entry is afterwards
        Paths after;                    // the list afterwards
    };
    const std::string toggle = kProgram + " --toggle";
    const Case cases[] = {
        {"our usual name taken by another program",
         {Foreign("parlova", "/usr/bin/other --toggle", "<Super>p")},
         {},
         kFolder + "parlova1/",
         {kOurPath, kFolder + "parlova1/"}},
        {"our usual name holding values though unlisted",
         {Foreign("parlova", "leftover", "")},
         {kOurPath},
         kFolder + "parlova1/",
         {kFolder + "parlova1/"}},
        {"two names taken",
         {Foreign("parlova", "a", ""), Foreign("parlova1", "b", "")},
         {},
         kFolder + "parlova2/",
         {kOurPath, kFolder + "parlova1/", kFolder + "parlova2/"}},
        {"this program with other arguments",
         {Foreign("parlova", toggle + " --verbose", "<Super>v")},
         {},
         kFolder + "parlova1/",
         {kOurPath, kFolder + "parlova1/"}},
        {"ours, quoted another way, under another name",
         {Foreign("custom0", "x", ""), Foreign("custom3", "'" + kProgram + "'   --toggle", "F9")},
         {},
         kFolder + "custom3/",
         {kFolder + "custom0/", kFolder + "custom3/"}},
        {"ours twice around another: the second would toggle back",
         {Foreign("custom0", toggle, "F8"), Foreign("custom1", "y", ""),
          Foreign("custom2", toggle, "F8")},
         {},
         kFolder + "custom0/",
         {kFolder + "custom0/", kFolder + "custom1/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gs::Clear(kUsed);
        Paths listed;
        for (const gs::Entry& e : c.before) {
            gs::Write(e);
            if (std::find(c.unlisted.begin(), c.unlisted.end(), e.path) == c.unlisted.end()) {
                listed.push_back(e.path);
            }
        }
        gs::SetList(listed);

        ASSERT_FALSE(AddGnomeShortcut(kProgram, Keys("Ctrl+Alt+Space")));
        EXPECT_EQ(gs::List(), c.after);
        EXPECT_EQ(gs::Read(c.own).command, toggle);
        EXPECT_EQ(gs::Read(c.own).binding, "<Control><Alt>space");
        for (const gs::Entry& e : c.before) {
            if (e.path == c.own) {
                continue;
            }
            if (gnome::RunsToggle(e.command, kProgram)) {
                EXPECT_FALSE(gs::HoldsValues(e.path)) << e.path << ": a copy of ours is reset";
            } else {
                EXPECT_EQ(gs::Read(e.path), e) << "another program's entry is untouched";
            }
        }

        ASSERT_FALSE(RemoveGnomeShortcut(kProgram));
        Paths left = c.after;
        left.erase(std::find(left.begin(), left.end(), c.own));
        EXPECT_EQ(gs::List(), left);
        EXPECT_FALSE(gs::HoldsValues(c.own));
    }
}

// GNOME parses the command like a shell line: whatever the program's path holds, the command
// comes back as exactly that path and --toggle.
TEST_F(GnomeShortcuts, AnyProgramPathComesBackWhole) {
    const std::string paths[] = {
        "/usr/bin/parlova",
        "/opt/My Apps/parlova",
        "/home/o'neil/\"quoted\" dir/parlova",
        "/tmp/$HOME;rm -rf ~ `id` \\ *|&/parlova --toggle",
        "/tmp/ünicode ☃/parlova",
    };
    for (const std::string& program : paths) {
        SCOPED_TRACE(program);
        gs::Clear(kUsed);
        ASSERT_FALSE(AddGnomeShortcut(program, Keys("Ctrl+Alt+Space")));
        const std::string stored = gs::Read(kOurPath).command;
        EXPECT_EQ(Words(stored), (std::vector<std::string>{program, "--toggle"})) << stored;
        EXPECT_EQ(stored, ToggleCommand(program));
        EXPECT_TRUE(FindGnomeShortcut(program).added);
        ASSERT_FALSE(RemoveGnomeShortcut(program));
        EXPECT_EQ(gs::List(), Paths{});
    }
    EXPECT_EQ(ToggleCommand("/usr/bin/parlova"), "/usr/bin/parlova --toggle") << "plain as is";
}

// Keys GNOME cannot be given, or none: a refusal that says so, and nothing written.
TEST_F(GnomeShortcuts, RefusesKeysItCannotBindAndWritesNothing) {
    gs::Write(Foreign("custom0", "gnome-terminal", "<Super>t"));
    gs::SetList({kFolder + "custom0/"});
    const std::string before = ReadText(gs::Keyfile());
    struct Case {
        const char* what;
        QKeySequence keys;
        const char* says;
    };
    const Case cases[] = {
        {"none chosen", QKeySequence(), "No shortcut is chosen"},
        {"two combinations", Keys("Ctrl+A, Ctrl+B"), "choose one key"},
        {"a plain letter", Keys("A"), "add Ctrl, Alt or Meta"},
        {"a key without a name", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_VolumeUp),
         "cannot name for GNOME"},
        {"a letter beyond ASCII", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Eacute),
         "cannot name for GNOME"},
        {"a modifier alone", QKeySequence(Qt::CTRL | Qt::Key_Alt), "choose one key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Error err = AddGnomeShortcut(kProgram, c.keys);
        EXPECT_EQ(err.cause, ErrorCause::BadSetting);
        EXPECT_EQ(err.setting, kShortcutSetting);
        EXPECT_NE(err.message.find(c.says), std::string::npos) << err.message;
        EXPECT_EQ(ReadText(gs::Keyfile()), before);
        EXPECT_FALSE(FindGnomeShortcut(kProgram).added);
    }
}

TEST(ShortcutNotation, GnomeAndSwayNameTheSameKeys) {
    struct Case {
        QKeySequence keys;
        const char* gnome;
        const char* sway;
    };
    const Case cases[] = {
        {Keys("Ctrl+Alt+Space"), "<Control><Alt>space", "Ctrl+Alt+space"},
        {Keys("Meta+Shift+F12"), "<Shift><Super>F12", "Shift+Mod4+F12"},
        {Keys("F9"), "F9", "F9"},
        {Keys("Alt+Print"), "<Alt>Print", "Alt+Print"},
        {Keys("Ctrl+Alt+D"), "<Control><Alt>d", "Ctrl+Alt+d"},
        {Keys("Ctrl+Alt+1"), "<Control><Alt>1", "Ctrl+Alt+1"},
        {Keys("Ctrl+Alt+,"), "<Control><Alt>comma", "Ctrl+Alt+comma"},
        {Keys("Ctrl+Alt+Return"), "<Control><Alt>Return", "Ctrl+Alt+Return"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.toString().toStdString());
        const auto [gnome, gnomeErr] = GnomeAccelerator(c.keys);
        EXPECT_FALSE(gnomeErr) << gnomeErr.message;
        EXPECT_EQ(gnome, c.gnome);
        const auto [sway, swayErr] = SwayKeys(c.keys);
        EXPECT_FALSE(swayErr) << swayErr.message;
        EXPECT_EQ(sway, c.sway);
    }
    const auto [none, refused] = SwayKeys(QKeySequence());
    EXPECT_EQ(refused.cause, ErrorCause::BadSetting);
    EXPECT_NE(refused.message.find("for sway"), std::string::npos) << refused.message;
}

TEST(DesktopKindTest, XdgCurrentDesktopTellsTheDesktopApart) {
    struct Case {
        const char* value;
        DesktopKind kind;
    };
    const Case cases[] = {
        {"GNOME", DesktopKind::Gnome},
        {"ubuntu:GNOME", DesktopKind::Gnome},
        {"GNOME-Classic:GNOME", DesktopKind::Gnome},
        {"gnome", DesktopKind::Gnome},
        {"KDE", DesktopKind::Kde},
        {"sway", DesktopKind::Sway},
        {"sway:wlroots", DesktopKind::Sway},
        {"KDE:GNOME", DesktopKind::Kde},  // the first it knows counts
        {"Hyprland", DesktopKind::OtherWayland},
        {"GNOMEish", DesktopKind::OtherWayland},
        {"", DesktopKind::OtherWayland},
        {"::", DesktopKind::OtherWayland},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(WaylandDesktopKind(c.value), c.kind);
    }
}

// Without GNOME's schema GLib would end the process at the first GSettings object: everything
// says why instead, and nothing is written.
TEST_F(GnomeShortcuts, WithoutTheSchemaSaysWhyAndWritesNothing) {
    if (!gs::WithoutSchemas()) {
        ASSERT_EQ(gs::RunAloneWithoutSchemas(), 0);
        return;
    }
    const GnomeShortcut found = FindGnomeShortcut(kProgram);
    EXPECT_NE(found.missing.find(gnome::kListSchema), std::string::npos) << found.missing;
    EXPECT_NE(found.missing.find("not installed"), std::string::npos) << found.missing;
    EXPECT_FALSE(found.added);
    EXPECT_EQ(AddGnomeShortcut(kProgram, Keys("Ctrl+Alt+Space")).message, found.missing);
    EXPECT_EQ(RemoveGnomeShortcut(kProgram).message, found.missing);
    EXPECT_FALSE(fs::exists(gs::Keyfile()));
}

}  // namespace
}  // namespace parlova

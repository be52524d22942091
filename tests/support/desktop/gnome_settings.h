#pragma once

// GNOME's keyboard shortcuts for tests, never the user's: GSettings kept in a keyfile in a fresh
// folder of the test program's own, and the test's own reads and writes of GNOME's entries, done
// straight through GSettings rather than through the code under test.
//
// GLib reads XDG_CONFIG_HOME, GSETTINGS_BACKEND and the schema folders once per process, so the
// program sets them before main, from a static initialiser:
//
//   const auto kSettings = parlova::testing::gnome_settings::UseKeyfileSettings();
//
// A test that needs GSettings without GNOME's schemas runs itself again in a process of its own:
//
//   if (!gnome_settings::WithoutSchemas()) {
//       ASSERT_EQ(gnome_settings::RunAloneWithoutSchemas(), 0);
//       return;
//   }
//   ... // here GNOME's schemas are missing

#include <filesystem>
#include <string>
#include <vector>

namespace parlova::testing::gnome_settings {

// Points GSettings at a keyfile in a new temporary folder (removed at exit) for the rest of the
// program, and, in a process started by RunAloneWithoutSchemas, every schema folder at an empty
// one. Returns the folder that stands for XDG_CONFIG_HOME.
std::filesystem::path UseKeyfileSettings();
// Where GLib keeps that keyfile.
std::filesystem::path Keyfile();

// Whether this process is the one RunAloneWithoutSchemas started.
bool WithoutSchemas();
// Runs the current test again in a new process of this program whose GLib finds no schema at
// all; its exit status (0: passed).
int RunAloneWithoutSchemas();

struct Entry {
    std::string path;
    std::string name;
    std::string command;
    std::string binding;
    bool operator==(const Entry&) const = default;
};

std::vector<std::string> List();
void SetList(const std::vector<std::string>& paths);
// The entry at `path`, with no user value read as empty.
Entry Read(const std::string& path);
// Whether anything at `path` differs from the schema's defaults.
bool HoldsValues(const std::string& path);
// Writes the entry's values at its path (the list is left alone).
void Write(const Entry& entry);
// Empties the list and resets the entries at `paths` and every path it listed.
void Clear(const std::vector<std::string>& paths = {});

}  // namespace parlova::testing::gnome_settings

#pragma once

// GNOME's custom keyboard shortcuts, read and written through GSettings (gnome_shortcuts.cpp),
// without Qt. Internal to desktop/: other modules use the GnomeShortcut functions of desktop.h,
// which take Qt's key sequences and call these.
//
// GNOME keeps the list of its custom shortcuts as paths in the key `custom-keybindings` of
// kListSchema; each path holds one entry of the relocatable kEntrySchema (name, command,
// binding). Other programs and the user own every entry but Parlova's, which is the one whose
// command runs this program with --toggle.

#include <string>
#include <vector>

#include "common/error.h"

namespace parlova::gnome {

inline constexpr char kListSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
inline constexpr char kListKey[] = "custom-keybindings";
inline constexpr char kEntrySchema[] =
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
inline constexpr char kEntryFolder[] =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// The name Parlova's entry has in GNOME's list of shortcuts.
inline constexpr char kEntryName[] = "Parlova";

struct Entry {
    std::string path;  // empty: no entry
    std::string name;
    std::string command;
    std::string binding;  // GNOME's accelerator: "<Control><Alt>space"
};

// Why GNOME's custom shortcuts cannot be read or changed here (their schemas are not installed,
// or are not the ones Parlova knows); empty when they can. Looked up before any GSettings object
// is made: GLib ends the process when asked for a schema it does not have.
std::string Missing();

// The list as GNOME has it, in its order.
std::vector<std::string> List();
// The entry at `path` (a path GSettings cannot take gives an empty entry).
Entry Read(const std::string& path);

// Parlova's entry: the first of the list whose command runs `program` with --toggle. Its path is
// empty when there is none (or the shortcuts are missing).
Entry FindOwn(const std::string& program);

// Makes `program --toggle` run on `accelerator`: updates Parlova's entry, or appends a new one
// under a path no other entry uses (and drops any further entry of Parlova's, which would run the
// command twice a press). Every other entry stays as it was, in its place. Missing shortcuts or a
// locked key are found before anything is written.
Error Bind(const std::string& program, const std::string& accelerator);
// Takes Parlova's entry out of the list and resets its keys; the others stay, in their order.
// With no entry of Parlova's there is nothing to do.
Error Unbind(const std::string& program);

// `program --toggle` as GNOME's command line (parsed like a shell's): the path quoted where it
// needs to be.
std::string ToggleCommand(const std::string& program);
// Whether `command`, parsed like a shell line, is exactly `program --toggle`.
bool RunsToggle(const std::string& command, const std::string& program);

}  // namespace parlova::gnome

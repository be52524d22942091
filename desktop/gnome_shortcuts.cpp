// GNOME's custom keyboard shortcuts through GIO's GSettings: the same store GNOME's own settings
// write to (dconf in a GNOME session), so the desktop sees a change at once.

#include "desktop/gnome_shortcuts.h"

#include <gio/gio.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

namespace parlova::gnome {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct KeyUnref {
    void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using SettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

constexpr const char* kEntryKeys[] = {"name", "command", "binding"};

SchemaPtr lookup(const char* id) {
    // Not ours to free; none at all where GLib finds no schema folder.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return SchemaPtr(source != nullptr ? g_settings_schema_source_lookup(source, id, TRUE)
                                       : nullptr);
}

// Why the schema `id` cannot be used as GNOME's settings daemon defines it; empty when it can.
// GLib ends the process over a missing key, a key of another type, or a path where the schema
// fixes one (or none where it needs one), so each is checked before any GSettings object exists.
std::string schemaProblem(const char* id, bool relocatable,
                          std::initializer_list<std::pair<const char*, const char*>> keys) {
    const SchemaPtr schema = lookup(id);
    const std::string named = std::string("The GSettings schema ") + id;
    if (!schema) {
        return named + " is not installed";
    }
    if ((g_settings_schema_get_path(schema.get()) == nullptr) != relocatable) {
        return named + (relocatable ? " has a fixed path" : " has no path");
    }
    for (const auto& [key, type] : keys) {
        if (!g_settings_schema_has_key(schema.get(), key)) {
            return named + " has no key " + key;
        }
        const std::unique_ptr<GSettingsSchemaKey, KeyUnref> found(
            g_settings_schema_get_key(schema.get(), key));
        if (!g_variant_type_equal(g_settings_schema_key_get_value_type(found.get()),
                                  G_VARIANT_TYPE(type))) {
            return named + ": its key " + key + " is not of type " + type;
        }
    }
    return {};
}

// The rule GSettings applies to a path (it refuses any other with a critical warning).
bool validPath(const std::string& path) {
    return path.size() >= 1 && path.front() == '/' && path.back() == '/' &&
           path.find("//") == std::string::npos;
}

SettingsPtr listSettings() {
    const SchemaPtr schema = lookup(kListSchema);
    return SettingsPtr(g_settings_new_full(schema.get(), nullptr, nullptr));
}

SettingsPtr entrySettings(const std::string& path) {
    if (!validPath(path)) {
        return nullptr;
    }
    const SchemaPtr schema = lookup(kEntrySchema);
    return SettingsPtr(g_settings_new_full(schema.get(), nullptr, path.c_str()));
}

std::string stringOf(GSettings* settings, const char* key) {
    const std::unique_ptr<gchar, GFree> value(g_settings_get_string(settings, key));
    return value ? value.get() : "";
}

std::vector<std::string> listOf(GSettings* list) {
    std::vector<std::string> paths;
    const std::unique_ptr<gchar*, StrvFree> values(g_settings_get_strv(list, kListKey));
    for (gchar** at = values.get(); at != nullptr && *at != nullptr; ++at) {
        paths.emplace_back(*at);
    }
    return paths;
}

// Whether anything is stored at `path`: an entry left out of the list is still someone's.
bool holdsValues(const std::string& path) {
    const SettingsPtr entry = entrySettings(path);
    if (!entry) {
        return true;  // not a path to write to either
    }
    for (const char* key : kEntryKeys) {
        if (std::unique_ptr<GVariant, VariantUnref>(g_settings_get_user_value(entry.get(), key))) {
            return true;
        }
    }
    return false;
}

// A path under GNOME's folder for these entries that neither the list nor stored values use.
std::string freePath(const std::vector<std::string>& paths) {
    for (int n = 0; n < 1000; ++n) {
        const std::string path =
            std::string(kEntryFolder) + "parlova" + (n == 0 ? "" : std::to_string(n)) + "/";
        if (std::find(paths.begin(), paths.end(), path) == paths.end() && !holdsValues(path)) {
            return path;
        }
    }
    return {};
}

Error failure(std::string message, ErrorCause cause = ErrorCause::Unspecified) {
    return Error{std::move(message), ErrorKind::Failure, 0, cause};
}

Error locked(const std::string& what) {
    return failure("GNOME's custom shortcuts cannot be changed: " + what +
                       " is not writable (locked by the system's settings)",
                   ErrorCause::CannotWrite);
}

// Whether every key of the entries at `paths` may be written; the first that may not, if any.
std::string lockedEntry(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const SettingsPtr entry = entrySettings(path);
        for (const char* key : kEntryKeys) {
            if (!entry || !g_settings_is_writable(entry.get(), key)) {
                return "the key " + std::string(key) + " at " + path;
            }
        }
    }
    return {};
}

void resetEntry(const std::string& path) {
    if (const SettingsPtr entry = entrySettings(path)) {
        for (const char* key : kEntryKeys) {
            g_settings_reset(entry.get(), key);
        }
    }
}

std::vector<std::string> without(std::vector<std::string> paths,
                                 const std::vector<std::string>& gone) {
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [&](const std::string& path) {
                                   return std::find(gone.begin(), gone.end(), path) != gone.end();
                               }),
                paths.end());
    return paths;
}

bool setList(GSettings* list, const std::vector<std::string>& paths) {
    std::vector<const gchar*> values;
    for (const std::string& path : paths) {
        values.push_back(path.c_str());
    }
    values.push_back(nullptr);
    return g_settings_set_strv(list, kListKey, values.data());
}

Entry readEntry(const std::string& path) {
    Entry entry;
    const SettingsPtr settings = entrySettings(path);
    if (!settings) {
        return entry;
    }
    entry.path = path;
    entry.name = stringOf(settings.get(), "name");
    entry.command = stringOf(settings.get(), "command");
    entry.binding = stringOf(settings.get(), "binding");
    return entry;
}

// The paths of the list whose entry is Parlova's, each once, in the list's order.
std::vector<std::string> ownPaths(const std::vector<std::string>& paths,
                                  const std::string& program) {
    std::vector<std::string> own;
    for (const std::string& path : paths) {
        if (std::find(own.begin(), own.end(), path) == own.end() &&
            RunsToggle(readEntry(path).command, program)) {
            own.push_back(path);
        }
    }
    return own;
}

}  // namespace

std::string Missing() {
    std::string why = schemaProblem(kListSchema, false, {{kListKey, "as"}});
    if (why.empty()) {
        why =
            schemaProblem(kEntrySchema, true, {{"name", "s"}, {"command", "s"}, {"binding", "s"}});
    }
    return why;
}

std::vector<std::string> List() {
    if (!Missing().empty()) {
        return {};
    }
    return listOf(listSettings().get());
}

Entry Read(const std::string& path) {
    return Missing().empty() ? readEntry(path) : Entry{};
}

Entry FindOwn(const std::string& program) {
    for (const std::string& path : List()) {
        Entry entry = readEntry(path);
        if (RunsToggle(entry.command, program)) {
            return entry;
        }
    }
    return {};
}

Error Bind(const std::string& program, const std::string& accelerator) {
    if (const std::string why = Missing(); !why.empty()) {
        return failure(why);
    }
    if (accelerator.empty()) {
        return Error{"No keys to bind " + ToggleCommand(program) + " to", ErrorKind::Settings, 0,
                     ErrorCause::BadSetting};
    }
    const SettingsPtr list = listSettings();
    const std::vector<std::string> paths = listOf(list.get());
    std::vector<std::string> own = ownPaths(paths, program);
    const bool adding = own.empty();
    const std::string path = adding ? freePath(paths) : own.front();
    if (path.empty()) {
        return failure("No free path is left for a new entry under " + std::string(kEntryFolder));
    }
    // Further entries of Parlova's would run the command twice for one press: they go.
    const std::vector<std::string> extra(own.begin() + (adding ? 0 : 1), own.end());
    std::vector<std::string> changed = extra;
    changed.push_back(path);
    if (!g_settings_is_writable(list.get(), kListKey)) {
        return locked(std::string("the list ") + kListKey);
    }
    if (const std::string which = lockedEntry(changed); !which.empty()) {
        return locked(which);
    }

    // The entry before the list, so that the list never names an entry without its command.
    const SettingsPtr entry = entrySettings(path);
    bool written = true;
    if (adding || stringOf(entry.get(), "name").empty()) {
        written = g_settings_set_string(entry.get(), "name", kEntryName) && written;
    }
    written =
        g_settings_set_string(entry.get(), "command", ToggleCommand(program).c_str()) && written;
    written = g_settings_set_string(entry.get(), "binding", accelerator.c_str()) && written;
    std::vector<std::string> next = without(paths, extra);
    if (adding) {
        next.push_back(path);
    }
    if (written && next != paths) {
        written = setList(list.get(), next);
    }
    if (!written) {
        if (adding) {
            resetEntry(path);
        }
        g_settings_sync();
        return locked("an entry at " + path);
    }
    for (const std::string& gone : extra) {
        resetEntry(gone);
    }
    g_settings_sync();
    return {};
}

Error Unbind(const std::string& program) {
    if (const std::string why = Missing(); !why.empty()) {
        return failure(why);
    }
    const SettingsPtr list = listSettings();
    const std::vector<std::string> paths = listOf(list.get());
    const std::vector<std::string> own = ownPaths(paths, program);
    if (own.empty()) {
        return {};
    }
    if (!g_settings_is_writable(list.get(), kListKey)) {
        return locked(std::string("the list ") + kListKey);
    }
    if (const std::string which = lockedEntry(own); !which.empty()) {
        return locked(which);
    }
    // The list first: an entry no longer listed is dead even if resetting it failed.
    if (!setList(list.get(), without(paths, own))) {
        return locked(std::string("the list ") + kListKey);
    }
    for (const std::string& path : own) {
        resetEntry(path);
    }
    g_settings_sync();
    return {};
}

std::string ToggleCommand(const std::string& program) {
    const bool plain = !program.empty() && std::all_of(program.begin(), program.end(), [](char c) {
        return g_ascii_isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    });
    if (plain) {
        return program + " --toggle";
    }
    const std::unique_ptr<gchar, GFree> quoted(g_shell_quote(program.c_str()));
    return std::string(quoted.get()) + " --toggle";
}

bool RunsToggle(const std::string& command, const std::string& program) {
    gint argc = 0;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) {
        return false;
    }
    const std::unique_ptr<gchar*, StrvFree> words(argv);
    return argc == 2 && program == words.get()[0] && std::string("--toggle") == words.get()[1];
}

}  // namespace parlova::gnome

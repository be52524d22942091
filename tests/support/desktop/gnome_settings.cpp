#include "tests/support/desktop/gnome_settings.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>

extern char** environ;

namespace parlova::testing::gnome_settings {

namespace {

namespace fs = std::filesystem;

constexpr char kChildVariable[] = "PARLOVA_TEST_NO_GNOME_SCHEMAS";
constexpr char kListSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char kEntrySchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kKeys[] = {"name", "command", "binding"};

fs::path& folder() {
    static fs::path made;
    return made;
}

fs::path makeFolder(const char* pattern) {
    std::string dir = (fs::temp_directory_path() / pattern).string();
    return ::mkdtemp(dir.data()) != nullptr ? fs::path(dir) : fs::path("/nonexistent");
}

GSettings* entrySettings(const std::string& path) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source != nullptr ? g_settings_schema_source_lookup(source, kEntrySchema, TRUE) : nullptr;
    if (schema == nullptr) {
        ADD_FAILURE() << "no schema " << kEntrySchema;
        return nullptr;
    }
    GSettings* settings = g_settings_new_full(schema, nullptr, path.c_str());
    g_settings_schema_unref(schema);
    return settings;
}

std::string stringOf(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    std::string text = value;
    g_free(value);
    return text;
}

}  // namespace

fs::path UseKeyfileSettings() {
    if (!folder().empty()) {
        return folder();
    }
    folder() = makeFolder("parlova-gsettings-XXXXXX");
    ::setenv("XDG_CONFIG_HOME", folder().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    if (WithoutSchemas()) {
        // GLib looks in the data folders as well as in GSETTINGS_SCHEMA_DIR.
        const fs::path empty = folder() / "no-schemas";
        fs::create_directories(empty);
        for (const char* name : {"GSETTINGS_SCHEMA_DIR", "XDG_DATA_DIRS", "XDG_DATA_HOME"}) {
            ::setenv(name, empty.c_str(), 1);
        }
    }
    // GLib keeps the first answer for the rest of the process: later changes of XDG_CONFIG_HOME
    // (a test's fresh parlova.conf folder) leave the keyfile where it is.
    g_get_user_config_dir();
    std::atexit([] { fs::remove_all(folder()); });
    return folder();
}

fs::path Keyfile() {
    return folder() / "glib-2.0" / "settings" / "keyfile";
}

bool WithoutSchemas() {
    const char* value = std::getenv(kChildVariable);
    return value != nullptr && std::string(value) == "1";
}

int RunAloneWithoutSchemas() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> variables{std::string(kChildVariable) + "=1"};
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind(std::string(kChildVariable) + "=", 0) != 0) {
            variables.emplace_back(*e);
        }
    }
    std::vector<char*> env;
    for (std::string& v : variables) {
        env.push_back(v.data());
    }
    env.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::vector<char*> argv{program.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> List() {
    GSettings* list = g_settings_new(kListSchema);
    gchar** values = g_settings_get_strv(list, "custom-keybindings");
    std::vector<std::string> paths;
    for (gchar** at = values; *at != nullptr; ++at) {
        paths.emplace_back(*at);
    }
    g_strfreev(values);
    g_object_unref(list);
    return paths;
}

void SetList(const std::vector<std::string>& paths) {
    std::vector<const gchar*> values;
    for (const std::string& path : paths) {
        values.push_back(path.c_str());
    }
    values.push_back(nullptr);
    GSettings* list = g_settings_new(kListSchema);
    EXPECT_TRUE(g_settings_set_strv(list, "custom-keybindings", values.data()));
    g_settings_sync();
    g_object_unref(list);
}

Entry Read(const std::string& path) {
    Entry entry{path, {}, {}, {}};
    if (GSettings* settings = entrySettings(path)) {
        entry.name = stringOf(settings, "name");
        entry.command = stringOf(settings, "command");
        entry.binding = stringOf(settings, "binding");
        g_object_unref(settings);
    }
    return entry;
}

bool HoldsValues(const std::string& path) {
    bool holds = false;
    if (GSettings* settings = entrySettings(path)) {
        for (const char* key : kKeys) {
            if (GVariant* value = g_settings_get_user_value(settings, key)) {
                holds = true;
                g_variant_unref(value);
            }
        }
        g_object_unref(settings);
    }
    return holds;
}

void Write(const Entry& entry) {
    if (GSettings* settings = entrySettings(entry.path)) {
        EXPECT_TRUE(g_settings_set_string(settings, "name", entry.name.c_str()));
        EXPECT_TRUE(g_settings_set_string(settings, "command", entry.command.c_str()));
        EXPECT_TRUE(g_settings_set_string(settings, "binding", entry.binding.c_str()));
        g_settings_sync();
        g_object_unref(settings);
    }
}

void Clear(const std::vector<std::string>& paths) {
    std::vector<std::string> all = paths;
    for (const std::string& path : List()) {
        all.push_back(path);
    }
    for (const std::string& path : all) {
        // Only paths GSettings takes: a test may list garbage on purpose.
        if (path.size() < 2 || path.front() != '/' || path.back() != '/' ||
            path.find("//") != std::string::npos) {
            continue;
        }
        if (GSettings* settings = entrySettings(path)) {
            for (const char* key : kKeys) {
                g_settings_reset(settings, key);
            }
            g_object_unref(settings);
        }
    }
    SetList({});
}

}  // namespace parlova::testing::gnome_settings

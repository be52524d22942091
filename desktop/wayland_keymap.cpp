#include "desktop/wayland_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <map>
#include <memory>

namespace parlova::desktop_internal {

namespace {

constexpr uint32_t kFirstKeycode = 9;  // XKB's; 8 less is the evdev code a key request carries
constexpr int kMostKeys = 255 - static_cast<int>(kFirstKeycode) + 1;

xkb_keysym_t keysymFor(char32_t c) {
    if (c == U'\n') {
        return XKB_KEY_Return;
    }
    return xkb_utf32_to_keysym(static_cast<uint32_t>(c));
}

// A keymap complete in itself: it includes nothing from the system's XKB files, which the
// compositor and each client would otherwise look up on their own, perhaps differently.
std::string keymapText(const std::vector<char32_t>& characters) {
    std::string keycodes;
    std::string symbols;
    for (size_t i = 0; i < characters.size(); ++i) {
        const std::string key = "<K" + std::to_string(i) + ">";
        keycodes += "    " + key + " = " + std::to_string(kFirstKeycode + i) + ";\n";
        char name[64] = {};
        xkb_keysym_get_name(keysymFor(characters[i]), name, sizeof name);
        symbols += "    key " + key + " { [ " + name + " ] };\n";
    }
    return "xkb_keymap {\n"
           "xkb_keycodes \"parlova\" {\n    minimum = 8;\n    maximum = 255;\n" +
           keycodes +
           "};\n"
           "xkb_types \"parlova\" {\n    type \"ONE_LEVEL\" {\n        modifiers = none;\n"
           "        level_name[Level1] = \"Any\";\n    };\n};\n"
           "xkb_compatibility \"parlova\" {\n};\n"
           "xkb_symbols \"parlova\" {\n" +
           symbols + "};\n};\n";
}

struct ContextFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapFree {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

}  // namespace

Result<std::vector<KeymapTurn>> KeymapTurns(const std::vector<Stroke>& strokes, int perKeymap) {
    const size_t capacity = static_cast<size_t>(std::clamp(perKeymap, 1, kMostKeys));
    // The keymap includes nothing, so no XKB files are looked up.
    const auto flags = static_cast<xkb_context_flags>(XKB_CONTEXT_NO_ENVIRONMENT_NAMES |
                                                      XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(flags));
    if (!context) {
        return {{}, Error{"libxkbcommon could not start"}};
    }
    std::vector<KeymapTurn> turns;
    for (size_t begin = 0; begin < strokes.size();) {
        std::map<char32_t, uint32_t> codes;
        std::vector<char32_t> characters;
        KeymapTurn turn;
        turn.begin = begin;
        size_t end = begin;
        for (; end < strokes.size(); ++end) {
            const char32_t c = strokes[end].character;
            auto it = codes.find(c);
            if (it == codes.end()) {
                if (characters.size() == capacity) {
                    break;
                }
                it = codes.emplace(c, kFirstKeycode - 8 + characters.size()).first;
                characters.push_back(c);
            }
            turn.keys.push_back(it->second);
        }
        turn.end = end;
        const std::string text = keymapText(characters);
        std::unique_ptr<xkb_keymap, KeymapFree> keymap(xkb_keymap_new_from_string(
            context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap) {
            return {{}, Error{"libxkbcommon refused the keymap for typing"}};
        }
        char* printed = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
        if (printed == nullptr) {
            return {{}, Error{"libxkbcommon could not print the keymap for typing"}};
        }
        turn.keymap = printed;
        free(printed);
        turns.push_back(std::move(turn));
        begin = end;
    }
    return {std::move(turns), {}};
}

}  // namespace parlova::desktop_internal

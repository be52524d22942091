// Keys by their keysyms, the names both X11 and the Wayland desktops give them.

#include "desktop/key_names.h"

#include <xkbcommon/xkbcommon.h>

#include <Qt>

namespace parlova::desktop_internal {

uint32_t keysymForQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return XKB_KEY_a + (key - Qt::Key_A);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return XKB_KEY_F1 + (key - Qt::Key_F1);
    }
    switch (key) {
        case Qt::Key_Space:
            return XKB_KEY_space;
        case Qt::Key_Return:
            return XKB_KEY_Return;
        case Qt::Key_Enter:
            return XKB_KEY_KP_Enter;
        case Qt::Key_Tab:
            return XKB_KEY_Tab;
        case Qt::Key_Escape:
            return XKB_KEY_Escape;
        case Qt::Key_Backspace:
            return XKB_KEY_BackSpace;
        case Qt::Key_Insert:
            return XKB_KEY_Insert;
        case Qt::Key_Delete:
            return XKB_KEY_Delete;
        case Qt::Key_Home:
            return XKB_KEY_Home;
        case Qt::Key_End:
            return XKB_KEY_End;
        case Qt::Key_PageUp:
            return XKB_KEY_Page_Up;
        case Qt::Key_PageDown:
            return XKB_KEY_Page_Down;
        case Qt::Key_Left:
            return XKB_KEY_Left;
        case Qt::Key_Right:
            return XKB_KEY_Right;
        case Qt::Key_Up:
            return XKB_KEY_Up;
        case Qt::Key_Down:
            return XKB_KEY_Down;
        case Qt::Key_Pause:
            return XKB_KEY_Pause;
        case Qt::Key_Print:
            return XKB_KEY_Print;
        default:
            break;
    }
    // Printable Latin-1 keys: Qt names them by their upper-case character, X11 by the lower.
    if (key > 0x20 && key < 0x7f) {
        return static_cast<uint32_t>(key >= 'A' && key <= 'Z' ? key + 0x20 : key);
    }
    return 0;
}

std::string keysymName(uint32_t keysym) {
    if (keysym == 0) {
        return {};
    }
    char name[64];
    const int length = xkb_keysym_get_name(keysym, name, sizeof name);
    return length > 0 && static_cast<size_t>(length) < sizeof name ? std::string(name, length)
                                                                   : std::string();
}

}  // namespace parlova::desktop_internal

#pragma once

#include <functional>

#include "common/error.h"

class QBoxLayout;

namespace parlova {

// The Settings dialog's part for the finished text: the Czech no-break spaces and the personal
// word list (replacements.txt), as saved. Adds its widgets to `box` and returns what Save does
// for them: writes both (see SaveTextSettings) and returns why it could not. The list's bad
// lines are reported by number under the editor as it is typed; they are saved as typed and
// skipped when the list is read, so nothing the user wrote is lost.
std::function<Error()> AddTextSettingsSection(QBoxLayout* box, bool czech);

}  // namespace parlova

#pragma once

#include <memory>
#include <string>

#include "desktop/desktop.h"

namespace parlova::desktop_internal {

// A desktop of `kind` whose Unavailable() is `reason` and whose operations fail with it.
std::unique_ptr<Desktop> NewUnavailableDesktop(std::string reason, DesktopKind kind);

}  // namespace parlova::desktop_internal

#pragma once

#include <memory>
#include <string>

#include "desktop/desktop.h"

namespace parlova::desktop_internal {

// A desktop whose Unavailable() is `reason` and whose operations fail with it.
std::unique_ptr<Desktop> NewUnavailableDesktop(std::string reason);

}  // namespace parlova::desktop_internal

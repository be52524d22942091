#pragma once

#include <memory>

#include "app/offline.h"

namespace parlova {

// The built-in recogniser on this computer's processor (local/, whisper.cpp). Linked into the
// program only.
std::unique_ptr<OfflineEngine> NewOfflineEngine();

}  // namespace parlova

#pragma once

// The file writer's seam for its own tests: the program uses only private_file.h.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace parlova::internal {

// ReplaceFile with the temporary file's name chosen by `temporaryName(attempt)` (attempt 0, 1,
// ... until a name is free), so that a test can plant links and files where it will look.
Error ReplaceFileNamed(const std::filesystem::path& path, std::string_view bytes,
                       const std::function<std::string(int attempt)>& temporaryName);

}  // namespace parlova::internal

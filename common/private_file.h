#pragma once

#include <filesystem>
#include <string_view>

#include "common/error.h"

// Writing the files that hold what the user dictated and configured: they are the user's alone,
// and a rewrite never leaves half a file. (Its tests' seam is in private_file_internal.h.)
namespace parlova {

// Creates `folder` and each missing folder above it, each one open to the user alone (0700).
// Folders that exist keep their mode. An error reads "Cannot create the <role> <folder>: <why>".
Error MakePrivateFolder(const std::filesystem::path& folder, std::string_view role = "folder");

// Replaces the file at `path` with `bytes`. A temporary file of a name no one else has used is
// created beside it (never opened through a link or over an existing file), written, flushed to
// disk and renamed over `path`, and the folder is flushed too: after a crash `path` holds the old
// bytes or the new ones, whole, with at most a stray temporary beside it. The file ends up 0600,
// whatever the old one's mode was. A symbolic link at `path` is refused, not followed: writing
// through it would change a file somewhere else. The folder must exist.
Error ReplaceFile(const std::filesystem::path& path, std::string_view bytes);

// How a failure on one of those files reads, the same for every writer of them:
// "<what> <path>: <the system's reason for err>".
Error FileFailure(std::string_view what, const std::filesystem::path& path, int err);
// "<what> <path>: it is a symbolic link, and Parlova does not write through links (...)".
Error LinkRefused(std::string_view what, const std::filesystem::path& path);
// "<what> <path>: it is not a regular file".
Error NotAFile(std::string_view what, const std::filesystem::path& path);

}  // namespace parlova

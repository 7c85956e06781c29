// Writing a file whole so that a failure leaves the old one as it was, and nothing the plain way
// (CreateFileW and one WriteFile) kept is lost.
#pragma once

#include "skin/PathBesideProgram.h"

#include <optional>
#include <string>
#include <string_view>

// Writes the bytes to a temporary file beside the file behind `path` (links followed) and swaps
// it in with one rename, so a failure anywhere leaves the previous file. The new file keeps the
// old one's attributes and, on Windows, its own security; a link keeps pointing at its file.
// Where a swap would lose what a plain write keeps, the file is written in place instead: a
// folder that takes no new file, a file with hard links, a link the system cannot name, a file
// another program holds open without sharing deletion, a full disk when the bytes fit the old
// file. A read-only file, and anything that is not a file (a folder), are left alone. 1 when the
// new content is in place. `write` is the one write of the bytes, a seam for tests.
int ReplaceFileContent(const std::wstring& path, std::string_view bytes,
                       FileWriter write = WriteFile);

// The \\?\ form of a full path, which reaches a file past MAX_PATH on Windows.
std::wstring LongPathForm(const std::wstring& path);

std::optional<std::string> ReadWholeFile(const std::wstring& path);

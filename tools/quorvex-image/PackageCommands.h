#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// quorvex-image package, attach, signed-bytes, and inspect for a package; each returns the
// exit status. Raise ToolError for bad input (UsageError, of main.cpp, is theirs to raise too).
int makePackage(const std::vector<std::string>& args);
int attachSignature(const std::vector<std::string>& args);
int writeSignedBytes(const std::vector<std::string>& args);
// Prints the members and the manifest; 1 when the file is not a readable package.
int inspectPackage(const std::string& path, const std::vector<std::uint8_t>& bytes, std::ostream& out);

// Whether `bytes` start as a ustar archive does.
bool looksLikePackage(const std::vector<std::uint8_t>& bytes);

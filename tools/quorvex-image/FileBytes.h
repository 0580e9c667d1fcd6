#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whole-file reads and writes; failures raise ToolError naming the file.
std::vector<std::uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Far above any probe's memory: a larger file is neither an image nor a payload for one.
inline constexpr std::uintmax_t maxFileBytes = std::uintmax_t{16} << 20;

// Whole-file reads and writes; failures raise ToolError naming the file. Only a regular file of
// at most maxFileBytes is read: a device or a FIFO may never end, or never answer.
std::vector<std::uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

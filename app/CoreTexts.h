#pragma once

#include <QString>

#include <string>

// The core's fixed phrases (status phrases, phase descriptions, error messages and the phase
// prefixes before them) as the window shows them: in the user's language where a translation is
// loaded, as the core gave them (Latin-1) otherwise. The core itself stays English: the command
// line, its JSON and the logs read the same texts.
QString shownCoreText(const std::string& text);

struct PackageCheck;

// Why a firmware package was not opened, as the window shows it: the refusal and its defect
// translated each, the detail from the file as it came.
QString shownPackageReason(const PackageCheck& check);

// The translation context of those phrases.
inline constexpr const char* coreTextContext = "CoreText";

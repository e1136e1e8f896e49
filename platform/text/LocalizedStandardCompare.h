#pragma once

// The order in which names are shown in file lists, as the file manager shows them: the current
// locale's collation, digits compared by their numeric value ("file9" before "file10"), case
// ignored ("report" and "Report" are the same), accents not ignored. Canonically equivalent texts
// compare the same. Ill-formed UTF-8 sequences compare as U+FFFD.
//
// The order depends on the locale, so it follows the running system (LC_ALL, LC_COLLATE, LANG);
// use it for what a person reads, never for keys that must sort the same everywhere.
// Each thread keeps one collator, so a call is cheap enough for a comparison in a sort. Any thread.
// Throws std::runtime_error when ICU has no collation data at all.

#include <string>
#include <string_view>

namespace orvane::text {

enum class ComparisonResult { orderedAscending = -1, orderedSame = 0, orderedDescending = 1 };

// In the current locale.
ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b);

// In the named ICU locale ("de", "sv_SE" ...); an unknown name falls back as ICU falls back.
ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b, const std::string& localeID);

}  // namespace orvane::text

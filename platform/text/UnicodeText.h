#pragma once

// The string rules of the system: UTF-8 text compared as Unicode, never as raw bytes.
// Equality is canonical equivalence without case folding; ordering is by the code points of the
// NFC form; lower-casing is full Unicode lower-casing of the whole string; "characters" are
// user-perceived characters (extended grapheme clusters).

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::text {

// NFC form of the text. Ill-formed UTF-8 sequences become U+FFFD.
std::string nfc(std::string_view s);

// True when both texts are canonically equivalent.
bool equal(std::string_view a, std::string_view b);

// Negative, zero or positive, comparing the code points of the NFC forms.
int compare(std::string_view a, std::string_view b);
inline bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }

// Full Unicode lower-casing in the root locale ("İ" becomes "i" followed by U+0307).
std::string lowercased(std::string_view s);

// Number of user-perceived characters.
std::size_t characterCount(std::string_view s);

// The text without its last n user-perceived characters (empty when it has n or fewer).
std::string droppingLastCharacters(std::string_view s, std::size_t n);

// The longest prefix of whole characters whose UTF-8 form fits in maxBytes bytes.
std::string prefixFittingBytes(std::string_view s, std::size_t maxBytes);

// Whole-character prefix and suffix tests under canonical equivalence.
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);

// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view s);

}  // namespace orvane::text

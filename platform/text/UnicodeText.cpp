/*
 * Converts UTF-8 to ICU UTF-16 strings, normalizes them to NFC or splits them into grapheme
 * clusters, and converts the result back to UTF-8. Pure ASCII input takes byte-level shortcuts
 * where bytes give the same answer as Unicode, because ASCII is already NFC. Grapheme boundaries
 * come from one root-locale character break iterator per thread, created on first use. The
 * character functions all index into that boundary vector. A missing NFC normalizer or a failed
 * normalization throws std::runtime_error.
 */
#include "platform/text/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace orvane::text {
namespace {

icu::UnicodeString fromUTF8(std::string_view s) {
  // Ill-formed UTF-8 becomes U+FFFD here, so later steps see well-formed text and toUTF8 output is
  // valid UTF-8.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUTF8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

const icu::Normalizer2& nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || normalizer == nullptr) {
    throw std::runtime_error("ICU NFC normalizer unavailable");
  }
  return *normalizer;
}

icu::UnicodeString nfcUnicode(std::string_view s) {
  const auto& normalizer = nfcNormalizer();
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString u = fromUTF8(s);
  // Text already in NFC is returned without building a second string.
  if (normalizer.isNormalized(u, status) && U_SUCCESS(status)) return u;
  // An ICU call does nothing when handed a failing status, so a failed quick check must not stop
  // the full normalization.
  status = U_ZERO_ERROR;
  icu::UnicodeString normalized = normalizer.normalize(u, status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU normalization failed");
  return normalized;
}

bool isASCII(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Code-unit offsets of every character boundary of u, including 0 and the length.
std::vector<int32_t> characterBoundaries(const icu::UnicodeString& u) {
  // A break iterator is costly to create and not thread-safe: one per thread.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) throw std::runtime_error("ICU character break iterator unavailable");
    return it;
  }();
  iterator->setText(u);
  std::vector<int32_t> boundaries;
  // Example: "e" U+0301 "x" is three UTF-16 units with boundaries {0, 2, 3}, which is two
  // characters.
  for (int32_t p = iterator->first(); p != icu::BreakIterator::DONE; p = iterator->next()) {
    boundaries.push_back(p);
  }
  // Keeps at least one entry, so a caller's size() - 1 is the character count and never wraps.
  if (boundaries.empty()) boundaries.push_back(0);
  return boundaries;
}

// ASCII without CR: every byte is one character (CR LF would be a single character).
bool isSingleByteCharacters(std::string_view s) {
  return isASCII(s) && s.find('\r') == std::string_view::npos;
}

}  // namespace

std::string nfc(std::string_view s) {
  // ASCII has no decompositions, so the bytes are already the NFC form.
  if (isASCII(s)) return std::string(s);
  return toUTF8(nfcUnicode(s));
}

bool equal(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Two ASCII texts with different bytes cannot be canonically equivalent.
  if (isASCII(a) && isASCII(b)) return false;
  return nfcUnicode(a) == nfcUnicode(b);
}

int compare(std::string_view a, std::string_view b) {
  if (isASCII(a) && isASCII(b)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  // UTF-8 byte order is code-point order.
  std::string na = nfc(a);
  std::string nb = nfc(b);
  // std::string compares bytes as unsigned char, so any non-ASCII character sorts after every
  // ASCII one.
  int c = na.compare(nb);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

std::string lowercased(std::string_view s) {
  if (isASCII(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = fromUTF8(s);
  // Full lower-casing can change the length; the ASCII branch changes only A-Z.
  u.toLower(icu::Locale::getRoot());
  return toUTF8(u);
}

std::size_t characterCount(std::string_view s) {
  if (s.empty()) return 0;
  return characterBoundaries(fromUTF8(s)).size() - 1;
}

std::string droppingLastCharacters(std::string_view s, std::size_t n) {
  icu::UnicodeString u = fromUTF8(s);
  std::vector<int32_t> boundaries = characterBoundaries(u);
  std::size_t count = boundaries.size() - 1;
  if (n >= count) return {};
  // Example: "a" "e" U+0301 "b" with n = 1 has boundaries {0, 1, 3, 4} and count 3, so units 0 to
  // 3 are kept: "a" "e" U+0301.
  return toUTF8(u.tempSubString(0, boundaries[count - n]));
}

std::string prefixFittingBytes(std::string_view s, std::size_t maxBytes) {
  // Ill-formed input takes the slow path even when short, so U+FFFD replaces the bad bytes.
  if (s.size() <= maxBytes && isValidUTF8(s)) return std::string(s);
  icu::UnicodeString u = fromUTF8(s);
  std::vector<int32_t> boundaries = characterBoundaries(u);
  // Walk the code points, keeping the last character boundary still within the byte budget.
  int32_t end = 0;
  std::size_t bytes = 0;
  std::size_t next = 1;
  // Example: "a" "e" U+0301 with maxBytes 2. "a" reaches boundary 1, so end = 1. "e" brings the
  // total to 2 bytes but stops inside a cluster. U+0301 adds 2 more bytes and passes the budget,
  // so the result is "a".
  for (int32_t i = 0; i < u.length() && next < boundaries.size();) {
    const UChar32 c = u.char32At(i);
    bytes += static_cast<std::size_t>(U8_LENGTH(c));
    if (bytes > maxBytes) break;
    i += U16_LENGTH(c);
    if (i == boundaries[next]) {
      end = i;
      ++next;
    }
  }
  return toUTF8(u.tempSubString(0, end));
}

bool hasPrefix(std::string_view s, std::string_view prefix) {
  if (prefix.empty()) return true;
  // CR LF is one character, so any CR rules out the byte test.
  if (isSingleByteCharacters(s) && isSingleByteCharacters(prefix)) {
    return s.substr(0, prefix.size()) == prefix;
  }
  icu::UnicodeString u = fromUTF8(s);
  std::vector<int32_t> boundaries = characterBoundaries(u);
  std::size_t k = characterCount(prefix);
  if (k > boundaries.size() - 1) return false;
  // Takes as many characters from s as the prefix has, then compares them under canonical
  // equivalence. "e" U+0301 "tude" has the prefix "é", but "e" U+0301 lacks the prefix "e",
  // because its first character is the whole cluster.
  return equal(toUTF8(u.tempSubString(0, boundaries[k])), prefix);
}

bool hasSuffix(std::string_view s, std::string_view suffix) {
  if (suffix.empty()) return true;
  if (isSingleByteCharacters(s) && isSingleByteCharacters(suffix)) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
  }
  icu::UnicodeString u = fromUTF8(s);
  std::vector<int32_t> boundaries = characterBoundaries(u);
  std::size_t count = boundaries.size() - 1;
  std::size_t k = characterCount(suffix);
  if (k > count) return false;
  // Applies the same whole-character rule, counted from the end.
  return equal(toUTF8(u.tempSubString(boundaries[count - k])), suffix);
}

bool isValidUTF8(std::string_view s) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(s.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  while (i < length) {
    UChar32 c;
    // U8_NEXT sets c negative for an ill-formed or truncated sequence; the empty text counts as
    // valid.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace orvane::text

/*
 * Compares two UTF-8 strings with ICU collation for either the default locale or a given locale
 * ID, and maps ICU's verdict onto ComparisonResult. The collator uses secondary strength, numeric
 * ordering of digit runs and normalization. Each thread caches the collator of the locale it last
 * used and rebuilds it only when the locale name changes.
 */
#include "platform/text/LocalizedStandardCompare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <memory>
#include <stdexcept>

namespace orvane::text {
namespace {

std::unique_ptr<icu::Collator> makeCollator(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) throw std::runtime_error("ICU collator unavailable");
  // Secondary strength: base letters and accents count, case and width do not.
  collator->setStrength(icu::Collator::SECONDARY);
  // With numeric collation on, digit runs compare by value, so "file9" sorts before "file10".
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  // The status is checked once after both calls; an ICU call that receives a status already marked
  // as failed does nothing.
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU collator refused its attributes");
  return collator;
}

// A collator is costly to create: each thread keeps the one of the locale it last used.
const icu::Collator& collatorFor(const icu::Locale& locale) {
  thread_local std::unique_ptr<icu::Collator> collator;
  thread_local std::string collatorLocale;
  // Alternating between two locales on one thread rebuilds the collator on every call.
  if (!collator || collatorLocale != locale.getName()) {
    collator = makeCollator(locale);
    collatorLocale = locale.getName();
  }
  return *collator;
}

ComparisonResult compareWith(const icu::Collator& collator, std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  // Lengths are narrowed to int32_t, the size type of ICU's StringPiece.
  const UCollationResult result =
      collator.compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                           icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU collation failed");
  switch (result) {
    case UCOL_LESS: return ComparisonResult::orderedAscending;
    case UCOL_GREATER: return ComparisonResult::orderedDescending;
    // UCOL_EQUAL falls here, so strings differing only in case or width compare as the same.
    default: return ComparisonResult::orderedSame;
  }
}

}  // namespace

ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b) {
  return compareWith(collatorFor(icu::Locale::getDefault()), a, b);
}

ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b, const std::string& localeID) {
  return compareWith(collatorFor(icu::Locale(localeID.c_str())), a, b);
}

}  // namespace orvane::text

/*
 * Checks PKCE pairs. A known verifier must map to its fixed S256 challenge. Each generated pair
 * must have an 86-character verifier and a 43-character challenge derived from it, with no +, / or
 * = anywhere, and twenty draws must give no repeated verifier.
 */
#include "kit/client/PKCE.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane {
namespace {

TEST(PKCE, ChallengeIsTheS256OfTheVerifier) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(PKCE::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCE, GeneratedPairsHaveTheirLengthsAndAlphabet) {
  std::set<std::string> verifiers;
  for (int i = 0; i < 20; ++i) {
    PKCE pair = PKCE::generate();
    EXPECT_EQ(pair.verifier.size(), 86u);
    EXPECT_EQ(pair.challenge.size(), 43u);
    EXPECT_EQ(pair.challenge, PKCE::challengeFor(pair.verifier));
    EXPECT_EQ((pair.verifier + pair.challenge).find_first_of("+/="), std::string::npos);
    verifiers.insert(pair.verifier);
  }
  EXPECT_EQ(verifiers.size(), 20u);
}

}  // namespace
}  // namespace orvane

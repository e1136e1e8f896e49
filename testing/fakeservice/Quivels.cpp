/*
 * Keeps one membership per quivel in the state, each tied to the user it was added for. Access
 * checks and listings both scan that list in the order it was added.
 */
#include "testing/fakeservice/Quivels.h"

#include "testing/fakeservice/Accounts.h"
#include "testing/fakeservice/FakeServiceError.h"

namespace orvane::testing::quivels {

void addQuivel(ServiceState& state, const std::string& userId, QuivelDTO quivel) {
  accounts::requireUser(state, userId);
  for (const auto& existing : state.quivels) {
    // Ids are unique across all users, so adding an existing id fails even when a different user
    // adds it.
    if (existing.quivel.id == quivel.id) {
      throw FakeServiceError(FakeServiceError::Kind::duplicateRecord,
                             "a quivel with id '" + quivel.id + "' exists already");
    }
  }
  // Also records the owner in the content map, creating that quivel's entry there if it is absent.
  state.content.quivels[quivel.id].ownerId = userId;
  state.quivels.push_back(QuivelMembership{std::move(quivel), userId});
}

bool hasAccess(const ServiceState& state, const std::string& userId, const std::string& quivelId) {
  for (const auto& membership : state.quivels) {
    // The first membership with this id decides; an unknown id means no access.
    if (membership.quivel.id == quivelId) return membership.userId == userId;
  }
  return false;
}

std::vector<QuivelDTO> quivelsOf(const ServiceState& state, const std::string& userId) {
  std::vector<QuivelDTO> out;
  for (const auto& membership : state.quivels) {
    if (membership.userId == userId) out.push_back(membership.quivel);
  }
  return out;
}

}  // namespace orvane::testing::quivels

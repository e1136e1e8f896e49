#include "testing/fakeservice/Quivels.h"

#include "testing/fakeservice/Accounts.h"
#include "testing/fakeservice/FakeServiceError.h"

namespace orvane::testing::quivels {

void addQuivel(ServiceState& state, const std::string& userId, QuivelDTO quivel) {
  accounts::requireUser(state, userId);
  for (const auto& existing : state.quivels) {
    if (existing.quivel.id == quivel.id) {
      throw FakeServiceError(FakeServiceError::Kind::duplicateRecord,
                             "a quivel with id '" + quivel.id + "' exists already");
    }
  }
  state.quivels.push_back(QuivelMembership{std::move(quivel), userId});
}

std::vector<QuivelDTO> quivelsOf(const ServiceState& state, const std::string& userId) {
  std::vector<QuivelDTO> out;
  for (const auto& membership : state.quivels) {
    if (membership.userId == userId) out.push_back(membership.quivel);
  }
  return out;
}

}  // namespace orvane::testing::quivels

/*
 * Checks a quivel-scoped request in a fixed order: the bearer user first, then the x-quivel-id
 * header, then that user's access under the model's lock. An empty header value is refused just
 * like a missing one.
 */
#include "testing/fakeservice/QuivelScope.h"

#include "testing/fakeservice/BearerAuth.h"
#include "testing/fakeservice/Quivels.h"
#include "testing/fakeservice/ServiceResponse.h"

namespace orvane::testing {

std::string requireQuivelScope(const ServiceModel& model, const RecordedRequest& request) {
  const std::string userId = requireSignedInUser(model, request);
  auto quivelId = request.header("x-quivel-id");
  if (!quivelId || quivelId->empty()) throw RouteError(403, "Missing x-quivel-id header");
  const bool allowed =
      model.withState([&](const ServiceState& state) { return quivels::hasAccess(state, userId, *quivelId); });
  if (!allowed) throw RouteError(403, "No access to this quivel");
  return *quivelId;
}

}  // namespace orvane::testing

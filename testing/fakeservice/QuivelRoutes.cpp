// The quivels of the signed-in user.

#include "testing/fakeservice/BearerAuth.h"
#include "testing/fakeservice/Quivels.h"
#include "testing/fakeservice/Routes.h"

namespace orvane::testing {
namespace {

// Needs a live signed-in user. The list is copied out under the model's lock and encoded
// afterwards, wrapped as {"data": [...]} in the order the quivels were added.
ServiceResponse listQuivels(const ServiceModel& model, const RecordedRequest& request) {
  const std::string userId = requireSignedInUser(model, request);
  auto list = model.withState([&](const ServiceState& state) { return quivels::quivelsOf(state, userId); });
  json::Value body = json::Value::object();
  body["data"] = json::encode(list);
  return jsonResponse(200, body);
}

}  // namespace

void addQuivelRoutes(Router& router, ServiceModel& model) {
  // The handler keeps a reference to model, so the model must outlive the router.
  router.add("GET", "quivels", [&model](const RecordedRequest& r) { return listQuivels(model, r); });
}

}  // namespace orvane::testing

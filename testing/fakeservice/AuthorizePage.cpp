// The web sign-in page of desktop sign-in. The real page asks the user to sign in; this one signs
// in the account the service was told to, at once, and sends the browser back to the app.

#include <optional>

#include "testing/fakeservice/Accounts.h"
#include "testing/fakeservice/Routes.h"

namespace orvane::testing {
namespace {

constexpr const char* callbackURL = "orvane-desktop://auth/callback";

std::optional<std::string> firstItem(const RecordedRequest& request, std::string_view name) {
  for (const auto& item : request.queryItems) {
    if (item.name == name) return item.value;
  }
  return std::nullopt;
}

ServiceResponse authorize(ServiceModel& model, const RecordedRequest& request) {
  const auto challenge = firstItem(request, "challenge");
  const auto state = firstItem(request, "state");
  if (!challenge || challenge->empty() || !state || state->empty()) {
    throw RouteError(400, "The sign-in link needs a challenge and a state");
  }
  const auto code = model.withState([&](ServiceState& s) -> std::optional<std::string> {
    if (!s.authorizingUserId) return std::nullopt;
    return accounts::issueAuthCode(s, *s.authorizingUserId, *challenge);
  });
  if (!code) throw RouteError(403, "No account signs in on this page");
  const std::string location =
      std::string(callbackURL) + "?" + url::encodeQuery({{"state", *state}, {"code", *code}});
  return ServiceResponse{302, "", {{"Location", location}}};
}

}  // namespace

void addAuthorizePage(Router& router, ServiceModel& model) {
  router.add("GET", "/desktop/authorize/", [&model](const RecordedRequest& r) { return authorize(model, r); });
}

}  // namespace orvane::testing

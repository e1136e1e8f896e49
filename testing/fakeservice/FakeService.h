#pragma once

// The cloud service on 127.0.0.1, in process, for network tests and local runs. It keeps a model
// of the service and answers as the service would; a test can queue scripted answers ahead of
// the model and read every request that arrived. Every REST path lives under "/api/".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/client/AccountRecords.h"
#include "platform/url/URL.h"
#include "testing/fakeservice/FakeServiceError.h"
#include "testing/fakeservice/RecordedRequest.h"
#include "testing/fakeservice/ScriptedResponse.h"

namespace orvane::testing {

class FakeService {
 public:
  // Listens on 127.0.0.1 at port, or at a free port when 0, and serves from a background
  // thread. Throws FakeServiceError when it cannot listen.
  explicit FakeService(int port = 0);
  // Stops serving, cuts short scripted delays and open connections, and joins the threads.
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const;
  std::string origin() const;  // "http://127.0.0.1:<port>"
  url::URL apiBaseURL() const;  // origin + "/api"
  url::URL webBaseURL() const;  // the origin

  // Queues the answer to the next request to method and path ("auth/desktop/refresh" under the
  // API base, else the full path). Queued answers go out first in, first out, one per request,
  // before the model answers again.
  void script(std::string method, std::string path, ScriptedResponse response);

  // Every request received, scripted or not, in arrival order.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
  void clearRequests();

  // The model's accounts. Unknown users and duplicate ids throw FakeServiceError.
  void addUser(std::string id, std::string email);
  // A one-time sign-in code bound to a PKCE S256 challenge.
  std::string issueAuthCode(const std::string& userId, std::string codeChallenge);
  // A live token pair, as a completed sign-in would give.
  TokenPair signIn(const std::string& userId);
  // Protected routes refuse every access token issued so far; refresh tokens stay live.
  void expireAccessTokens();
  std::optional<std::string> userForAccessToken(const std::string& accessToken) const;
  int refreshCount() const;  // successful refreshes

  void addQuivel(const std::string& userId, std::string id, std::string name, std::string username);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::testing

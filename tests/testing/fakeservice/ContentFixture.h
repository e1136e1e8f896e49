/*
 * Builds each test's starting state in the constructor: two users each own one quivel, and only u1
 * is signed in, so every request made through get carries u1's bearer token. get builds the URL
 * from the service's API base, adds that token and, unless told otherwise, an x-quivel-id header
 * naming q1, then sends it on a fresh curl handle. decoded, cursor, changes, folders and files
 * build on get, each expecting a 200 and decoding the body into the kit's envelope records. idsOf
 * reduces any record list to its ids, so checks compare order as well as membership.
 */
#pragma once

// A service with two users' quivels and a signed-in u1; reads the content and feed endpoints
// and decodes the answers with the kit's own records.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CurlClient.h"
#include "kit/client/AccountRecords.h"
#include "kit/client/ChangeFeedRecords.h"
#include "kit/client/ServiceRecords.h"
#include "platform/json/JSON.h"
#include "testing/fakeservice/FakeService.h"

namespace orvane::testing {

class ContentFixture : public ::testing::Test {
 protected:
  ContentFixture() {
    service.addUser("u1", "u1@example.com");
    service.addUser("u2", "u2@example.com");
    service.addQuivel("u1", "q1", "Studio", "studio");
    service.addQuivel("u2", "q2", "Other", "other");
    // signIn runs after both quivels exist; the token stored here is the one every get sends.
    accessToken = service.signIn("u1").accessToken;
  }

  HttpReply get(const std::string& path, const std::string& query = "",
                const std::optional<std::string>& quivelId = "q1") {
    std::string url = service.apiBaseURL().appendingPath(path).string();
    if (!query.empty()) url += "?" + query;
    HttpRequest request{"GET", url, {"Authorization: Bearer " + accessToken}, ""};
    // Passing std::nullopt leaves the quivel header out entirely, which the scoping tests use to
    // provoke a 403.
    if (quivelId) request.headers.push_back("x-quivel-id: " + *quivelId);
    return perform(request);
  }

  // The body of a 200 answer as T; a body the client could not decode fails the test.
  template <class T>
  static T decoded(const HttpReply& reply) {
    // EXPECT rather than ASSERT, so a non-200 reply still goes on to decode, and the body is
    // printed to show what the service answered.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::decodeBytes<T>(reply.body);
  }

  std::string cursor(const std::string& quivelId = "q1") {
    // data.value() throws when the envelope has no data, and gtest reports that exception as a
    // test failure.
    return decoded<APIEnvelope<SyncCursorDTO>>(get("sync/cursor", "", quivelId)).data.value().cursor;
  }

  SyncChangesDTO changes(const std::string& from, const std::string& extraQuery = "") {
    // Example: changes("c1-0", "limit=5") sends cursor=c1-0&limit=5, and with no extra query no
    // trailing & is added. This always reads q1, through get's default.
    const std::string query = "cursor=" + from + (extraQuery.empty() ? "" : "&" + extraQuery);
    return decoded<APIEnvelope<SyncChangesDTO>>(get("sync/changes", query)).data.value();
  }

  ListEnvelope<std::vector<FolderDTO>> folders(const std::string& query) {
    return decoded<ListEnvelope<std::vector<FolderDTO>>>(get("folders", query));
  }

  ListEnvelope<std::vector<FileDTO>> files(const std::string& query) {
    return decoded<ListEnvelope<std::vector<FileDTO>>>(get("files", query));
  }

  template <class Record>
  static std::vector<std::string> idsOf(const std::vector<Record>& records) {
    std::vector<std::string> ids;
    for (const auto& record : records) ids.push_back(record.id);
    return ids;
  }

  FakeService service;
  std::string accessToken;
};

}  // namespace orvane::testing

#pragma once

// ContentFixture with a workspace w1 holding folder d1, plus what the write tests send: JSON
// requests to the API, PUTs to upload URLs, and the feed read as "entity id event" lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "ContentFixture.h"
#include "kit/client/APIErrorPayload.h"
#include "platform/crypto/Crypto.h"

namespace orvane::testing {

class WriteFixture : public ContentFixture {
 protected:
  WriteFixture() {
    service.addWorkspace("q1", "w1", "Work");
    service.addFolder("q1", "w1", std::nullopt, "d1", "Drafts");
    start = cursor();
  }

  HttpReply send(const std::string& method, const std::string& path, const json::Value& body,
                 const std::string& quivelId = "q1") {
    return perform(HttpRequest{method,
                               service.apiBaseURL().appendingPath(path).string(),
                               {"Authorization: Bearer " + accessToken, "x-quivel-id: " + quivelId,
                                "Content-Type: application/json"},
                               json::serialize(body)});
  }

  // The answer's "data", after checking its status.
  static json::Value dataOf(const HttpReply& reply, long status = 201) {
    EXPECT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.status, status) << reply.body;
    const json::Value body = json::parse(reply.body);
    return body.contains("data") ? body["data"] : json::Value();
  }

  // The "code" member of an error answer, after checking its status.
  static std::string errorCode(const HttpReply& reply, long status) {
    EXPECT_EQ(reply.status, status) << reply.body;
    const json::Value body = json::parse(reply.body);
    return body.value("code", std::string());
  }

  static HttpReply put(const std::string& url, const std::string& bytes) {
    return perform(HttpRequest{"PUT", url, {"Content-Type: application/octet-stream"}, bytes});
  }

  static std::optional<std::string> header(const HttpReply& reply, const std::string& name) {
    for (const auto& [key, value] : reply.headers) {
      if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return value;
      }
    }
    return std::nullopt;
  }

  static std::string sha256Hex(const std::string& bytes) { return crypto::hexLower(crypto::sha256(bytes)); }

  // Every feed event since the fixture was set up.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : changes(start).events) out.push_back(e.entity + " " + e.entityId + " " + e.event);
    return out;
  }

  static json::Value object(std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Value out = json::Value::object();
    for (const auto& [name, value] : members) out[name] = value;
    return out;
  }

  // A JSON array even of one element, which braces alone would not make.
  static json::Value list(std::initializer_list<json::Value> elements) {
    json::Value out = json::Value::array();
    for (const auto& element : elements) out.push_back(element);
    return out;
  }

  std::string start;
};

}  // namespace orvane::testing

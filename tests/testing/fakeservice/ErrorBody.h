#pragma once

// Checks that a reply is the service's error answer, decoded with the kit's own record.

#include <gtest/gtest.h>

#include "CurlClient.h"
#include "kit/client/APIErrorPayload.h"
#include "platform/json/JSON.h"

namespace orvane::testing {

inline void expectErrorBody(const HttpReply& reply, long status, const std::string& reason) {
  ASSERT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, status);
  const auto payload = APIErrorPayload::decodeJSON(json::parse(reply.body), {});
  EXPECT_EQ(payload.statusCode, status);
  EXPECT_EQ(payload.error, reason);
  EXPECT_TRUE(payload.message.has_value() && !payload.message->empty()) << reply.body;
}

}  // namespace orvane::testing

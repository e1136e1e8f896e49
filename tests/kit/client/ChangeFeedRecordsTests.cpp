/*
 * Tests cover the sync change feed. Each event carries an optional raw JSON payload, which asFile,
 * asFolder and asWorkspace decode on demand into the record it holds. Events are built by splicing
 * a payload into a fixed event body. decodedText requires that reading a payload through an event
 * gives exactly what decoding its JSON text directly gives. Further tests cover the generic
 * JSONValue (equality, keeping nulls, a nesting limit) and the paging records.
 */
#include "kit/client/ChangeFeedRecords.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// nullptr leaves the payload key out entirely, while "null" writes an explicit null. Both leave
// payload absent.
SyncFeedEventDTO eventWithPayload(const char* payload) {
  std::string body = R"({"id":"e1","entity":"file","entityId":"f1","event":"updated","createdAt":"2026-01-01T00:00:00Z")";
  if (payload) body += std::string(R"(,"payload":)") + payload;
  body += "}";
  return json::decodeBytes<SyncFeedEventDTO>(body);
}

// The unknown key with an array value shows that extra members do not stop a folder from decoding.
constexpr const char* kFolderPayload =
    R"({"id":"d1","name":"Specs","quivel_id":"q1","workspace_id":"w1","order":0,"created_by_id":"u1",
        "created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z","unknown":[true]})";
// size is a number, thumbnail_url is null and folder_id is missing. The payload decodes only as a
// file.
constexpr const char* kFilePayload =
    R"({"id":"f1","file_type":"regular","name":"a","mime":"text/plain","size":2048,"status":"ready",
        "quivel_id":"q1","workspace_id":"w1","created_at":"2026-01-01T00:00:00Z","thumbnail_url":null})";

// Missing, null, array, string and number payloads decode as no record. The folder and file
// payloads each match only their own type.
TEST(SyncFeedEvent, PayloadsReDecodeAsTheRecordTheyHold) {
  struct Case {
    const char* payload;
    bool file, folder, workspace;
  } cases[] = {
      {nullptr, false, false, false},
      {"null", false, false, false},
      {"[1,2]", false, false, false},
      {"\"text\"", false, false, false},
      {"3", false, false, false},
      {kFolderPayload, false, true, false},
      {kFilePayload, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload ? c.payload : "(none)");
    auto e = eventWithPayload(c.payload);
    EXPECT_EQ(e.asFile().has_value(), c.file);
    EXPECT_EQ(e.asFolder().has_value(), c.folder);
    EXPECT_EQ(e.asWorkspace().has_value(), c.workspace);
  }
  EXPECT_FALSE(eventWithPayload("null").payload.has_value());
  // size comes back as the double 2048.0.
  EXPECT_EQ(eventWithPayload(kFilePayload).asFile()->size, 2048.0);

  // Writing size as the string "2048" makes asFile give nothing, so numbers are not coerced from
  // text.
  auto stringSize = json::parse(kFilePayload);
  stringSize["size"] = "2048";
  EXPECT_FALSE(eventWithPayload(json::serialize(stringSize).c_str()).asFile().has_value());
}

// The payload as a record the way decoding its JSON text gives it, or absent where that fails.
template <class Record>
std::optional<Record> decodedText(const std::string& payload) {
  // Only DecodingError becomes absence; any other exception passes through.
  try {
    return json::decodeBytes<Record>(payload);
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

// Each payload variant compares all three accessors with direct decoding. Whatever the record
// decoders accept or refuse, the event path must agree, absent results included. The variants
// cover extension as a string, null or number, name null or missing, size as a bool or negative,
// status as an array, order as a string, and pinned as 1.
TEST(SyncFeedEvent, PayloadsReadAsTheirJSONTextDecodes) {
  const json::Value file = json::parse(kFilePayload);
  const json::Value folder = json::parse(kFolderPayload);
  // with copies the value, sets or adds one member, and serializes the result. without copies it
  // and removes one member.
  auto with = [](json::Value v, const char* key, json::Value member) {
    v[key] = std::move(member);
    return json::serialize(v);
  };
  auto without = [](json::Value v, const char* key) {
    v.erase(key);
    return json::serialize(v);
  };
  const std::string payloads[] = {
      json::serialize(file),
      with(file, "extension", "pdf"),
      with(file, "extension", nullptr),
      with(file, "extension", 3),
      with(file, "name", nullptr),
      without(file, "name"),
      without(file, "folder_id"),
      with(file, "size", true),
      with(file, "size", -1.5),
      with(file, "status", json::Value::array()),
      json::serialize(folder),
      with(folder, "parent_id", "d0"),
      with(folder, "order", "1"),
      without(folder, "updated_at"),
      R"({"id":"w1","name":"W","description":"","quivel_id":"q1","order":2,"pinned":true,"show_files":false,
          "show_boards":true,"created_by_id":"u1","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z"})",
      R"({"id":"w1","name":"W","description":"","quivel_id":"q1","order":2,"pinned":1,"show_files":false,
          "show_boards":true,"created_by_id":"u1","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z"})",
  };
  for (const std::string& payload : payloads) {
    SCOPED_TRACE(payload);
    const SyncFeedEventDTO e = eventWithPayload(payload.c_str());
    EXPECT_EQ(e.asFile(), decodedText<FileDTO>(payload));
    EXPECT_EQ(e.asFolder(), decodedText<FolderDTO>(payload));
    EXPECT_EQ(e.asWorkspace(), decodedText<WorkspaceDTO>(payload));
  }
}

// Objects compare as sets of keys in any order, and 1 equals 1.0. Arrays keep their order, and
// true, 1, null and 0 are all distinct.
TEST(JSONValue, DecodesEveryKindAndComparesObjectsWithoutOrder) {
  auto a = json::decodeBytes<JSONValue>(R"({"x":1,"y":[true,null,"s"],"z":{"n":null}})");
  auto b = json::decodeBytes<JSONValue>(R"({"z":{"n":null},"y":[true,null,"s"],"x":1.0})");
  EXPECT_EQ(a, b);
  EXPECT_NE(json::decodeBytes<JSONValue>("true"), json::decodeBytes<JSONValue>("1"));
  EXPECT_NE(json::decodeBytes<JSONValue>("[1,2]"), json::decodeBytes<JSONValue>("[2,1]"));
  EXPECT_NE(json::decodeBytes<JSONValue>("null"), json::decodeBytes<JSONValue>("0"));

  // A null nested in an object is kept and written back.
  EXPECT_EQ(json::serialize(json::decodeBytes<JSONValue>(R"({"n":null})").encodeJSON()), R"({"n":null})");
}

TEST(JSONValue, RefusesNestingDeeperThanTheLimitBeforeDescending) {
  // Built in place: a value no parse would give, and one that a recursive walk could not survive.
  auto nested = [](std::size_t depth) {
    json::Value root;
    json::Value* at = &root;
    for (std::size_t i = 0; i < depth; ++i) {
      *at = json::Value::array({nullptr});
      at = &(*at)[0];
    }
    return root;
  };
  // Exactly kMaxDepth levels decode. One level more, and 200000 levels, must throw dataCorrupted.
  // At 200000 levels the check has to happen before descending.
  EXPECT_NO_THROW(JSONValue::decodeJSON(nested(json::kMaxDepth), {}));
  for (std::size_t depth : {json::kMaxDepth + 1, std::size_t{200'000}}) {
    SCOPED_TRACE(depth);
    try {
      JSONValue::decodeJSON(nested(depth), {});
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& e) {
      EXPECT_EQ(e.kind, json::DecodingError::Kind::dataCorrupted);
    }
  }
}

// Without a payload, the encoded bytes contain no "payload" key at all. With one, the event
// encodes and decodes back to an equal event.
TEST(SyncFeedEvent, EncodesAndDecodesToAnEqualEvent) {
  for (const char* payload : {static_cast<const char*>(nullptr), kFilePayload}) {
    auto e = eventWithPayload(payload);
    std::string bytes = json::encodeBytes(e);
    EXPECT_EQ(bytes.find("\"payload\"") != std::string::npos, payload != nullptr);
    EXPECT_EQ(json::decodeBytes<SyncFeedEventDTO>(bytes), e);
  }
}

// All three page members are required, and a single malformed event fails the whole page.
TEST(SyncChanges, PagesNeedEveryMemberAndEveryEvent) {
  auto page = json::decodeBytes<SyncChangesDTO>(R"({"events":[],"nextCursor":"c2","hasMore":false})");
  EXPECT_TRUE(page.events.empty());
  EXPECT_EQ(page.nextCursor, "c2");
  EXPECT_THROW(json::decodeBytes<SyncChangesDTO>(R"({"events":[],"nextCursor":"c2"})"), json::DecodingError);
  EXPECT_THROW(json::decodeBytes<SyncChangesDTO>(R"({"events":[{"id":"e1"}],"nextCursor":"c","hasMore":true})"),
               json::DecodingError);
  EXPECT_EQ(json::decodeBytes<SyncCursorDTO>(R"({"cursor":"abc"})").cursor, "abc");
}

}  // namespace
}  // namespace orvane

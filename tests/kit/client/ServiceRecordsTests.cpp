/*
 * Exercises JSON decoding of the service records: which members each item record requires, how
 * strictly field types are checked, how list and single-item envelopes treat null, absent and
 * failing data, and how record equality compares text. Most cases start from a valid fixture
 * object and apply one edit, then check whether decoding throws json::DecodingError. One table row
 * therefore isolates one rule.
 */
#include "kit/client/ServiceRecords.h"

#include <gtest/gtest.h>

#include <functional>

#include "kit/client/AccountRecords.h"

namespace orvane {
namespace {

// The description is an empty string here, and the strictness test expects it to decode as ""
// rather than fail.
json::Value workspaceJSON() {
  return json::parse(R"({"id":"w1","name":"Design","description":"","quivel_id":"q1","order":1,"pinned":false,
    "show_files":true,"show_boards":false,"created_by_id":"u1","created_at":"2026-01-01T00:00:00Z",
    "updated_at":"2026-01-02T00:00:00Z"})");
}

json::Value folderJSON() {
  return json::parse(R"({"id":"d1","name":"Specs","quivel_id":"q1","workspace_id":"w1","order":0,
    "created_by_id":"u1","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"})");
}

// Lacks created_by_id and updated_at; the presence test adds both before its edits run.
json::Value fileJSON() {
  return json::parse(R"({"id":"f1","file_type":"regular","name":"Plan","extension":"pdf","mime":"application/pdf",
    "size":12,"status":"ready","quivel_id":"q1","workspace_id":"w1","created_at":"2026-01-01T00:00:00Z"})");
}

// Returns whether the record decodes after edit() changed its JSON.
template <class Record>
bool decodesAfter(json::Value v, const std::function<void(json::Value&)>& edit) {
  // v is a parameter taken by value, so the edit changes this copy and never the fixture the
  // caller built.
  edit(v);
  // Only DecodingError counts as a failed decode; any other exception escapes and fails the test.
  try {
    json::decode<Record>(v);
    return true;
  } catch (const json::DecodingError&) {
    return false;
  }
}

// One table of edits runs against all three records. Missing created_by_id or updated_at breaks
// workspace and folder but not file, a null name breaks all three, and extra members break none.
TEST(ServiceRecords, PresenceRulesDifferBetweenTheItemRecords) {
  struct Case {
    std::string what;
    bool workspace, folder, file;
    std::function<void(json::Value&)> edit;
  } cases[] = {
      {"untouched", true, true, true, [](json::Value&) {}},
      {"no created_by_id", false, false, true, [](json::Value& v) { v.erase("created_by_id"); }},
      {"no updated_at", false, false, true, [](json::Value& v) { v.erase("updated_at"); }},
      {"null name", false, false, false, [](json::Value& v) { v["name"] = nullptr; }},
      {"unknown members", true, true, true, [](json::Value& v) { v["zzz"] = json::Value::array({1, "x"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodesAfter<WorkspaceDTO>(workspaceJSON(), c.edit), c.workspace);
    EXPECT_EQ(decodesAfter<FolderDTO>(folderJSON(), c.edit), c.folder);
    // The file JSON carries neither created_by_id nor updated_at; add them so erasing is meaningful.
    json::Value file = fileJSON();
    // With these set, the untouched case also shows FileDTO accepts these members, and the erase
    // cases show it does not require them.
    file["created_by_id"] = "u1";
    file["updated_at"] = "2026-01-02T00:00:00Z";
    EXPECT_EQ(decodesAfter<FileDTO>(file, c.edit), c.file);
  }
}

// A missing or null description fails while an empty one passes. The pinned member rejects the
// number 1, order accepts a fraction, and logo_emoji may be null.
TEST(ServiceRecords, FieldTypesAreStrict) {
  struct Case {
    std::string what;
    bool decodes;
    std::function<void(json::Value&)> edit;
  } workspaceCases[] = {
      {"description missing", false, [](json::Value& v) { v.erase("description"); }},
      {"description null", false, [](json::Value& v) { v["description"] = nullptr; }},
      {"pinned as 1", false, [](json::Value& v) { v["pinned"] = 1; }},
      {"order as fraction", true, [](json::Value& v) { v["order"] = 2.5; }},
      {"logo emoji null", true, [](json::Value& v) { v["logo_emoji"] = nullptr; }},
  };
  for (const auto& c : workspaceCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodesAfter<WorkspaceDTO>(workspaceJSON(), c.edit), c.decodes);
  }
  EXPECT_EQ(json::decode<WorkspaceDTO>(workspaceJSON()).description, "");

  auto folder = folderJSON();
  folder["parent_id"] = nullptr;
  EXPECT_FALSE(json::decode<FolderDTO>(folder).parentId.has_value());

  auto file = fileJSON();
  // Size is held as a double: 12.0 decodes to 12, and 2^53+1 comes back as 2^53 because a double
  // cannot hold it. A numeric string is rejected.
  file["size"] = 12.0;
  EXPECT_EQ(json::decode<FileDTO>(file).size, 12.0);
  file["size"] = 9007199254740993ULL;
  EXPECT_EQ(json::decode<FileDTO>(file).size, 9007199254740992.0);
  file["size"] = "12";
  EXPECT_THROW(json::decode<FileDTO>(file), json::DecodingError);
}

// One element with a null mime fails the whole page instead of being skipped. An empty data array
// gives an empty list, while null or absent data both give no list.
TEST(ListEnvelope, OneBadElementFailsThePage) {
  using Files = ListEnvelope<std::vector<FileDTO>>;
  auto good = fileJSON();
  auto bad = fileJSON();
  bad["mime"] = nullptr;
  json::Value body = {{"data", json::Value::array({good, bad})}};
  EXPECT_THROW(json::decode<Files>(body), json::DecodingError);

  auto empty = json::decodeBytes<Files>(R"({"data":[]})");
  ASSERT_TRUE(empty.data);
  EXPECT_TRUE(empty.data->empty());
  EXPECT_FALSE(empty.message || empty.metadata);
  EXPECT_FALSE(json::decodeBytes<Files>(R"({"data":null})").data);
  EXPECT_FALSE(json::decodeBytes<Files>(R"({})").data);

  auto meta = json::decodeBytes<Files>(R"({"metadata":{}})").metadata;
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->total || meta->missingAncestors);
  // An empty metadata object gives neither member; total is decoded as a number and
  // missing_ancestors is kept as a raw JSON value.
  auto withTotal = json::decodeBytes<Files>(R"({"metadata":{"total":450,"missing_ancestors":["d9"]}})").metadata;
  EXPECT_EQ(withTotal->total, 450.0);
  EXPECT_EQ(*withTotal->missingAncestors, JSONValue(JSONValue::Array{JSONValue("d9")}));
}

// The quivel's extra plan member is ignored, and a plan object lacking transfer_expiration fails
// to decode.
TEST(ServiceRecords, QuivelsAndPlans) {
  auto quivels = json::decodeBytes<ListEnvelope<std::vector<QuivelDTO>>>(
      R"({"data":[{"id":"q1","name":"Acme","username":"acme","plan":"pro"}]})");
  EXPECT_EQ(quivels.data->front(), (QuivelDTO{"q1", "Acme", "acme"}));

  auto plan = json::decodeBytes<APIEnvelope<PlanActualDTO>>(
      R"({"data":{"plan":{"transfer_protection":true,"transfer_expiration":false}}})");
  EXPECT_EQ(plan.data->plan, (PlanDTO{true, false}));
  EXPECT_THROW(json::decodeBytes<PlanActualDTO>(R"({"plan":{"transfer_protection":true}})"), json::DecodingError);
}

// Canonically equivalent strings, one precomposed and one with a combining accent, compare equal;
// a change of letter case still makes the records differ.
TEST(ServiceRecords, EqualityComparesTextAsUnicode) {
  auto a = json::decode<QuivelDTO>(json::parse(R"({"id":"q1","name":"Caf\u00e9","username":"acme"})"));
  auto b = json::decode<QuivelDTO>(json::parse(R"({"id":"q1","name":"Cafe\u0301","username":"acme"})"));
  EXPECT_EQ(a, b);
  b.name = "cafe\u0301";
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orvane

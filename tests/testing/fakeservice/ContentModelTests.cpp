/*
 * Checks that FakeService's setup calls reject each invalid change with a FakeServiceError of the
 * expected kind, rather than building an impossible state. One shared world is built first: two
 * quivels of u1, three workspaces, folders d1 and d2 nested in w1, a trashed f1 and a removed
 * record named gone. Each case then makes one call that must throw. All cases run in turn against
 * that same service, so a call that is wrongly accepted can change what the later cases see.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/fakeservice/FakeService.h"

namespace orvane::testing {
namespace {

TEST(FakeServiceContent, RefusesChangesTheServiceWouldNotMake) {
  FakeService service;
  service.addUser("u1", "u1@example.com");
  service.addQuivel("u1", "q1", "Studio", "studio");
  service.addQuivel("u1", "q2", "Home", "home");
  service.addWorkspace("q1", "w1", "Work");
  service.addWorkspace("q1", "w2", "Play");
  service.addWorkspace("q2", "w3", "Home");
  service.addFolder("q1", "w1", std::nullopt, "d1", "Top");
  service.addFolder("q1", "w1", "d1", "d2", "Inner");
  service.addFolder("q2", "w3", std::nullopt, "d3", "Elsewhere");
  service.addFile("q1", "w1", "d1", "f1", "File");
  // gone is added and then removed so that its id stays taken; the second case expects re-adding
  // it to be a duplicate.
  service.addFile("q1", "w1", std::nullopt, "gone", "Gone");
  service.remove("gone");
  // f1 is trashed here, so the trash twice case is its second trash.
  service.trash("f1");

  using Kind = FakeServiceError::Kind;
  struct Case {
    const char* name;
    std::function<void()> change;
    Kind kind;
  };
  // An id used anywhere, even in another quivel or by a removed record, is duplicateRecord. A
  // parent given to addFile from another quivel is unknownRecord, while a move to a folder of
  // another quivel is invalidChange.
  const Case cases[] = {
      {"id taken in another quivel", [&] { service.addWorkspace("q2", "d1", "Again"); }, Kind::duplicateRecord},
      {"id of a deleted record", [&] { service.addFile("q1", "w1", std::nullopt, "gone", "Again"); },
       Kind::duplicateRecord},
      {"unknown quivel", [&] { service.addWorkspace("q9", "w9", "Nowhere"); }, Kind::unknownQuivel},
      {"unknown workspace", [&] { service.addFolder("q1", "w9", std::nullopt, "d9", "Lost"); }, Kind::unknownRecord},
      {"parent in another workspace", [&] { service.addFolder("q1", "w2", "d1", "d9", "Lost"); }, Kind::invalidChange},
      {"parent in another quivel", [&] { service.addFile("q2", "w3", "d1", "f9", "Lost"); }, Kind::unknownRecord},
      {"unknown file type", [&] { service.addFile("q1", "w1", std::nullopt, "f9", "Odd", {.fileType = "odd"}); },
       Kind::invalidChange},
      {"rename a deleted record", [&] { service.rename("gone", "Back"); }, Kind::unknownRecord},
      {"move a workspace", [&] { service.move("w1", "w2"); }, Kind::invalidChange},
      {"move a folder into itself", [&] { service.move("d1", "d1"); }, Kind::invalidChange},
      {"move a folder below itself", [&] { service.move("d1", "d2"); }, Kind::invalidChange},
      {"move into a file", [&] { service.move("d2", "f1"); }, Kind::invalidChange},
      {"move to another quivel", [&] { service.move("f1", "d3"); }, Kind::invalidChange},
      {"trash a workspace", [&] { service.trash("w1"); }, Kind::invalidChange},
      {"trash twice", [&] { service.trash("f1"); }, Kind::invalidChange},
      {"restore what is not trashed", [&] { service.restore("d1"); }, Kind::invalidChange},
      {"version of a folder", [&] { service.setActiveVersion("d1", "v1"); }, Kind::unknownRecord},
      {"revoke a file", [&] { service.revokeAccess("q1", "f1"); }, Kind::unknownRecord},
      {"revoke in another quivel", [&] { service.revokeAccess("q2", "d1"); }, Kind::unknownRecord},
  };
  // A call that returns normally records "accepted" and the loop goes on. An exception of any
  // other type escapes the loop and ends the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.change();
      ADD_FAILURE() << "accepted";
    } catch (const FakeServiceError& e) {
      EXPECT_EQ(e.kind, c.kind) << e.what();
    }
  }
}

}  // namespace
}  // namespace orvane::testing

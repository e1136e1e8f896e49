/*
 * Seeds a FakeService with the user "demo", that user's quivel and a workspace holding Welcome.txt
 * at its top and Plan.md inside a Plans folder. It also sets in-memory bytes for both files and
 * makes "demo" the user the sign-in page authorizes. serveDemo first moves the content clock onto
 * the wall clock.
 */
#include "testing/fakeservice/DemoAccount.h"

#include <string>

namespace orvane::testing {

void addDemoAccount(FakeService& service) {
  service.addUser("demo", "demo@example.com");
  service.addQuivel("demo", "demo-quivel", "Demo", "demo");
  // Something to see in the mounted folder: a workspace with a note and a folder of one file.
  const std::string welcome = "Welcome to Orvane.\n";
  const std::string plan = "1. Sync a quivel\n2. Send a Transfer\n";
  service.addWorkspace("demo-quivel", "demo-workspace", "Notes");
  // The record's size comes from the very string that is served below, so the two always agree;
  // for Welcome.txt that is 19 bytes.
  service.addFile("demo-quivel", "demo-workspace", std::nullopt, "demo-welcome", "Welcome.txt",
                  {.extension = "txt", .mime = "text/plain", .size = double(welcome.size())});
  // An empty version id keys bytes for the file itself, and versionDownload checks these bytes
  // before any upload.
  service.setVersionBytes("demo-welcome", "", welcome);
  service.addFolder("demo-quivel", "demo-workspace", std::nullopt, "demo-folder", "Plans");
  service.addFile("demo-quivel", "demo-workspace", "demo-folder", "demo-plan", "Plan.md",
                  {.extension = "md", .mime = "text/markdown", .size = double(plan.size())});
  service.setVersionBytes("demo-plan", "", plan);
  service.setAuthorizingUser("demo");
}

void serveDemo(FakeService& service) {
  service.followWallClock();
  addDemoAccount(service);
}

}  // namespace orvane::testing

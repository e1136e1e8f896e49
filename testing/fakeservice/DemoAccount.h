#pragma once

// The demo account that `orvane-fakeservice --demo` serves, for tests that run the whole
// application's path in process: the user "demo" (demo@example.com), who signs in through the
// sign-in page, owning the quivel "demo-quivel" ("Demo") with a workspace, a note and a folder of
// one file.

#include "testing/fakeservice/FakeService.h"

namespace orvane::testing {

void addDemoAccount(FakeService& service);

// What `orvane-fakeservice --demo` serves to a person: the demo account on the wall clock, so a
// Transfer sent from it lives its days and shows under the recent Transfers.
void serveDemo(FakeService& service);

}  // namespace orvane::testing

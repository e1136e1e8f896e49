/*
 * Drives a PreferencesViewModel through a PreferencesWorld whose services record what the view
 * model does, covering appearance, launch at login, notification permission, the account line,
 * Transfer targets and navigation. Most tests are tables of cases, and each case builds a fresh
 * world, so stored values and recorded calls start empty every time. The notification permission
 * is answered by the test and then awaited with spinUntil before the resulting state is read. A
 * few free functions from PreferencesRules are checked directly, with no world.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/screens/preferences/PreferencesRules.h"
#include "platform/log/Log.h"
#include "tests/app/screens/preferences/PreferencesWorld.h"

namespace orvane::app::panel {
namespace {

using test::PreferencesWorld;
using test::spinUntil;
using Status = desktop::LoginItemStatus;
using Permission = NotificationAuthorization;

// Shows the label for the stored appearance and checks one press from it. A missing value,
// "system" and an unknown value such as "sepia" all read as Automatic and move to "light"; "light"
// moves to "dark", and "dark" moves back to "system". The run after the loop starts from a missing
// value and shows the full cycle Light, Dark, Automatic, ending stored as "system".
TEST(PreferencesAppearance, ReadFromTheStoredValueAndCycledThroughAll) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    const char* label;
    const char* afterPress;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "Automatic", "light"}, {"system", "system", "Automatic", "light"},
      {"light", "light", "Light", "dark"},             {"dark", "dark", "Dark", "system"},
      {"unknown", "sepia", "Automatic", "light"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesWorld world;
    // The missing case leaves the key absent rather than storing an empty value.
    if (c.stored) world.services->standardDefaults->set(appearancePreferenceKey, *c.stored);
    auto prefs = world.open();
    EXPECT_EQ(prefs->appearanceLabelText(), c.label);
    prefs->cycleAppearance();
    EXPECT_EQ(world.storedAppearance(), c.afterPress);
    // The world's reapply hook reads the stored value when it is called. One entry equal to the
    // new value shows that the press stored first and re-applied once afterwards.
    EXPECT_EQ(world.reapplied, std::vector<std::string>{c.afterPress}) << "re-applied after the value was stored";
  }
  PreferencesWorld world;
  auto prefs = world.open();
  std::vector<std::string> labels;
  for (int press = 0; press < 3; ++press) {
    prefs->cycleAppearance();
    labels.push_back(prefs->appearanceLabelText().toStdString());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Light", "Dark", "Automatic"}));
  EXPECT_EQ(world.storedAppearance(), "system");
}

// Shown on means enabled or requiresApproval. A press unregisters when shown on and registers
// otherwise, and a register that ends in requiresApproval opens the approval pane once. With a
// failure set, the fake throws before changing its status, so the switch stays off, since it is
// read back from the status and not from the intent, and one line with the error text is logged.
TEST(PreferencesLaunchAtLogin, TogglesByTheStatusReadAndLogsAFailure) {
  struct Case {
    const char* name;
    Status initial;
    Status afterRegister;
    std::optional<std::string> failure;
    bool shownOn;
    const char* call;
    bool nowOn;
    int panesOpened;
  };
  const Case cases[] = {
      {"off registers", Status::notRegistered, Status::enabled, std::nullopt, false, "register", true, 0},
      {"on unregisters", Status::enabled, Status::enabled, std::nullopt, true, "unregister", false, 0},
      {"waiting for approval shows on and unregisters", Status::requiresApproval, Status::enabled, std::nullopt, true,
       "unregister", false, 0},
      {"a register left waiting opens the approval pane", Status::notRegistered, Status::requiresApproval,
       std::nullopt, false, "register", true, 1},
      {"a failed register follows the status", Status::notRegistered, Status::enabled, "disk full", false, "register",
       false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesWorld world;
    world.loginItem->current = c.initial;
    world.loginItem->afterRegister = c.afterRegister;
    world.loginItem->failure = c.failure;
    auto prefs = world.open();
    EXPECT_EQ(prefs->launchAtLogin(), c.shownOn);
    // Capture starts after opening, so only lines written by the press are compared.
    log::ScopedCapture capture;
    prefs->toggleLaunchAtLogin();
    EXPECT_EQ(world.loginItem->calls, std::vector<std::string>{c.call});
    EXPECT_EQ(prefs->launchAtLogin(), c.nowOn);
    EXPECT_EQ(world.loginPanesOpened, c.panesOpened);
    const auto lines = capture.sink().messages();
    if (c.failure) {
      EXPECT_EQ(lines, std::vector<std::string>{"orvane prefs: launch-at-login toggle failed: " + *c.failure});
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// With no login item the status is notFound and the switch shows off, yet a press still logs one
// failure line. Only the message prefix is fixed by this test.
TEST(PreferencesLaunchAtLogin, WithoutALoginItemItIsNotFoundAndAPressIsLogged) {
  PreferencesWorld world;
  world.services->loginItem = nullptr;
  auto prefs = world.open();
  EXPECT_EQ(prefs->launchAtLoginStatus(), Status::notFound);
  EXPECT_FALSE(prefs->launchAtLogin());
  log::ScopedCapture capture;
  prefs->toggleLaunchAtLogin();
  EXPECT_FALSE(prefs->launchAtLogin());
  ASSERT_EQ(capture.sink().messages().size(), 1u);
  EXPECT_EQ(capture.sink().messages()[0].rfind("orvane prefs: launch-at-login toggle failed: ", 0), 0u);
}

// The status reads "Not requested" until the permission future held by the world is answered. The
// answer arrives through the event loop, hence spinUntil, and only a denial offers the settings
// button.
TEST(PreferencesNotifications, NotRequestedUntilReadAndSettingsOfferedWhenDenied) {
  for (const Permission answer : {Permission::authorized, Permission::denied}) {
    const bool denied = answer == Permission::denied;
    SCOPED_TRACE(denied ? "denied" : "allowed");
    PreferencesWorld world;
    auto prefs = world.open();
    EXPECT_EQ(prefs->notificationStatusLabelText(), "Not requested");
    EXPECT_FALSE(prefs->offersNotificationSettings());
    world.answerPermission(answer);
    ASSERT_TRUE(spinUntil([&] { return prefs->notificationStatus() == answer; }));
    EXPECT_EQ(prefs->notificationStatusLabelText(), denied ? "Denied" : "Allowed");
    EXPECT_EQ(prefs->offersNotificationSettings(), denied);
  }
  // Provisional and ephemeral grants count as allowed, and the catch-all value reads Unknown.
  EXPECT_EQ(notificationStatusLabel(Permission::provisional), "Allowed");
  EXPECT_EQ(notificationStatusLabel(Permission::ephemeral), "Allowed");
  EXPECT_EQ(notificationStatusLabel(Permission::other), "Unknown");
  // No notification server on the bus is no refusal: the user was never asked.
  EXPECT_EQ(notificationAuthorizationWith(true), Permission::authorized);
  EXPECT_EQ(notificationStatusLabel(notificationAuthorizationWith(false)), "Unknown");
}

// "Open System Settings" shows for a refusal only where a settings program can be started for it.
TEST(PreferencesNotifications, SettingsOfferedOnlyWhereTheyOpen) {
  // Each case pairs a desktop list with whether a program starter exists. GNOME, also after a
  // prefix like "ubuntu:", and KDE offer settings; XFCE and an empty list do not, and neither does
  // GNOME without a starter.
  struct Case {
    const char* desktops;
    bool canStart;
    bool offered;
  };
  const Case cases[] = {
      {"ubuntu:GNOME", true, true}, {"KDE", true, true},     {"XFCE", true, false},
      {"", true, false},            {"GNOME", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktops);
    PreferencesWorld world;
    world.services->currentDesktops = c.desktops;
    // A null starter models a platform where no program can be launched.
    if (!c.canStart) world.services->startProgram = nullptr;
    auto prefs = world.open();
    world.answerPermission(Permission::denied);
    ASSERT_TRUE(spinUntil([&] { return prefs->notificationStatus() == Permission::denied; }));
    EXPECT_EQ(prefs->notificationStatusLabelText(), "Denied");
    EXPECT_EQ(prefs->offersNotificationSettings(), c.offered);
  }
}

// Maps the desktop list to a program and its arguments, passed separately rather than as one
// command line; the fake joins them with spaces only for recording. A desktop with no known
// program, an empty list, or a value with text beyond a desktop name starts nothing.
TEST(PreferencesNotifications, SettingsProgramByDesktopWithoutAShell) {
  struct Case {
    const char* desktops;
    std::vector<std::string> started;
  };
  const Case cases[] = {
      {"GNOME", {"gnome-control-center notifications"}},
      {"ubuntu:GNOME", {"gnome-control-center notifications"}},
      {"KDE", {"systemsettings kcm_notifications"}},
      {"XFCE", {}},
      {"", {}},
      {"GNOME; rm -rf ~", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktops);
    PreferencesWorld world;
    world.services->currentDesktops = c.desktops;
    auto prefs = world.open();
    prefs->openNotificationSettings();
    EXPECT_EQ(world.started, c.started);
  }
}

// The line is the email exactly as given, or "Signed in" when there is none. The initial is taken
// from that line, skipping leading blanks and upper-casing the first letter. So " \t bob@…" gives
// "B" and a blank or empty line gives "?". In the last case the letter keeps the two extra bytes
// that follow it, giving "E" plus the same bytes.
TEST(PreferencesAccount, LineAndInitial) {
  struct Case {
    std::optional<std::string> email;
    const char* line;
    const char* initial;
  };
  const Case cases[] = {
      {std::nullopt, "Signed in", "S"},
      {" \t bob@example.com\t ", " \t bob@example.com\t ", "B"},
      {"", "", "?"},
      {" \t ", " \t ", "?"},
      {"émile@example.com", "émile@example.com", "É"},
      {"e\xCC\x81mile@example.com", "e\xCC\x81mile@example.com", "E\xCC\x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(accountLine(c.email), c.line);
    EXPECT_EQ(accountInitial(accountLine(c.email)), c.initial);
  }
}

// The Transfers section shows only with two or more targets. Each press moves the default to the
// next target and wraps, so two targets show Acme, Bolt, Acme and three show Acme, Bolt, Cove,
// Acme.
TEST(PreferencesTransfers, SectionFromTwoTargetsAndEachPressMovesTheDefaultOn) {
  for (const int count : {0, 1, 2, 3}) {
    SCOPED_TRACE(std::to_string(count) + " targets");
    PreferencesWorld world;
    world.withTargets(count);
    auto prefs = world.open();
    EXPECT_EQ(prefs->showsTransfers(), count >= 2);
    // With fewer than two targets there is nothing to cycle.
    if (count < 2) continue;
    std::vector<std::string> shown{prefs->defaultTargetName().toStdString()};
    for (int press = 0; press < count; ++press) {
      prefs->cycleDefaultTarget();
      shown.push_back(prefs->defaultTargetName().toStdString());
      // A new store reading group.json from disk must agree with the model's default after every
      // press, which shows each move is written out and not only held in memory.
      EXPECT_EQ(TransferTargetStore(defaults::UserDefaults(world.folder() / "group.json")).defaultQuivelId(),
                world.transfers->defaultTargetId())
          << "saved as it moves";
    }
    const std::vector<std::string> expected =
        count == 2 ? std::vector<std::string>{"Acme", "Bolt", "Acme"}
                   : std::vector<std::string>{"Acme", "Bolt", "Cove", "Acme"};
    EXPECT_EQ(shown, expected);
  }
}

// The test starts on the preferences screen and opens diagnostics; back then lands on home rather
// than on preferences. The version line is fixed text plus the services' version string.
TEST(PreferencesScreen, NavigationAndSignOutCard) {
  PreferencesWorld world;
  world.model().setScreen(PanelScreen::preferences);
  auto prefs = world.open();
  EXPECT_FALSE(prefs->confirmingSignOut());
  prefs->setConfirmingSignOut(true);
  prefs->setConfirmingSignOut(false);
  prefs->openDiagnostics();
  EXPECT_EQ(world.model().screen(), PanelScreen::diagnostics);
  prefs->back();
  EXPECT_EQ(world.model().screen(), PanelScreen::home);
  EXPECT_EQ(prefs->versionLine(), "Orvane for Linux 1.4.0 (88)");
}

}  // namespace
}  // namespace orvane::app::panel

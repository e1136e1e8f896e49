#include "platform/desktop/BrowserOpener.h"

#include <QtConcurrent/QtConcurrentRun>

#include "platform/log/Log.h"
#include "platform/url/URL.h"
#include "platform/workspace/Workspace.h"

namespace orvane::desktop {
namespace {

class WorkspaceBrowserOpener final : public BrowserOpener {
 public:
  void open(const std::string& text) override {
    auto parsed = url::URL::parse(text);
    if (!parsed) {
      log::Logger("app.orvane.desktop", "workspace").notice("orvane: not a URL, not opened");
      return;
    }
    // The opener may wait up to a second for xdg-open; never on the main thread.
    (void)QtConcurrent::run([url = *parsed] { (void)workspace::Workspace().openURL(url); });
  }
};

}  // namespace

std::shared_ptr<BrowserOpener> BrowserOpener::system() { return std::make_shared<WorkspaceBrowserOpener>(); }

}  // namespace orvane::desktop

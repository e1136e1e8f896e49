#pragma once

// Browser for tests: records every page the opener handed to it (as full URL text). The opener's
// own rule (http and https only) still applies, so a refused URL never reaches the record.
// Must outlive the openers it made.

#include <string>
#include <vector>

#include "platform/desktop/BrowserOpener.h"

namespace orvane::test {

class FakeBrowserOpener {
 public:
  desktop::BrowserOpener opener() {
    return desktop::BrowserOpener([this](const QUrl& url) {
      opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
      return true;
    });
  }
  std::vector<std::string> opened;
};

}  // namespace orvane::test

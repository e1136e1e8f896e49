#pragma once

// The general clipboard, plain text. Main thread.

#include <memory>
#include <string>

namespace orvane::desktop {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with text, unchanged.
  virtual void setText(const std::string& text) = 0;

  // QGuiApplication's clipboard (needs a QGuiApplication).
  static std::shared_ptr<Clipboard> system();
};

}  // namespace orvane::desktop

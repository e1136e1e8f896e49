#pragma once

// What opening a placeholder file does. The file manager shows canvas documents (".ocanvas") and
// web links (".olink") as small JSON files; opening one opens its web page. readPlaceholder reads
// the file on the calling thread (through a mount it may wait: never the main thread); a canvas
// then needs its page looked up, and canvasAction decides with what the lookup found. Pure apart
// from reading the file.
//
// A payload is read only from a regular file of at most maxPayloadBytes, opened without blocking,
// so a FIFO or device that carries the extension cannot hang the caller and a huge file cannot
// fill memory. Only http and https addresses (scheme in any case) are opened.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "platform/json/JSON.h"

namespace orvane::app {

inline constexpr std::size_t maxPlaceholderBytes = 1024 * 1024;

struct NotAPlaceholder {
  friend bool operator==(const NotAPlaceholder&, const NotAPlaceholder&) = default;
};
struct OpenWebPage {
  std::string url;
  friend bool operator==(const OpenWebPage&, const OpenWebPage&) = default;
};
// A modal alert; both texts are plain text.
struct ShowAlert {
  std::string message;
  std::string informative;
  friend bool operator==(const ShowAlert&, const ShowAlert&) = default;
};
struct LogOnly {
  std::string line;
  friend bool operator==(const LogOnly&, const LogOnly&) = default;
};

using PlaceholderAction = std::variant<NotAPlaceholder, OpenWebPage, ShowAlert, LogOnly>;

// A canvas whose page on its quivel's own web host is to be looked up; fallback is what opening
// it does when the lookup finds none.
struct CanvasPageWanted {
  std::string fileId;
  std::string quivelId;
  PlaceholderAction fallback;
  friend bool operator==(const CanvasPageWanted&, const CanvasPageWanted&) = default;
};

using PlaceholderRead = std::variant<PlaceholderAction, CanvasPageWanted>;

// The extension decides whether the file is handled, the payload's "type" which way.
PlaceholderRead readPlaceholder(const std::filesystem::path& file);

// The page when the lookup found one, else the fallback.
PlaceholderAction canvasAction(const CanvasPageWanted& wanted, const std::optional<std::string>& page);

// The bytes of a regular file of at most maxBytes; nullopt for anything else or a failed read.
std::optional<std::string> readSmallRegularFile(const std::filesystem::path& file, std::size_t maxBytes);

// The address as text when it parses and its scheme is http or https.
std::optional<std::string> webAddress(const std::string& text);

}  // namespace orvane::app

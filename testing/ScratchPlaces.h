#pragma once

// Where an application state under test keeps what it stores: all of it under one scratch folder.

#include <filesystem>
#include <optional>

#include "app/state/AppState.h"

namespace orvane::test {

inline app::AppStatePlaces scratchPlaces(const std::filesystem::path& root) {
  return app::AppStatePlaces{
      [root] { return root / "SyncDatabase.sqlite"; },
      [root] { return std::optional<defaults::UserDefaults>(defaults::UserDefaults::suite(root / "group")); },
      defaults::UserDefaults(root / "standard.json"),
  };
}

}  // namespace orvane::test

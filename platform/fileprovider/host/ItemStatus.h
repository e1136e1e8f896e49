#pragma once

// The value of the `user.orvane.status` extended attribute: one word for where an item's bytes
// are, or "error: " and the last failure's text. Pure; any thread.
//
// Order of precedence: a keep-local item is only ever "local-only"; a write cut short by a crash
// is "interrupted" until the user writes it again; an upload in flight outranks
// the error of the attempt before it; an error outranks the conflict it may have caused; a write
// still waiting to be sent outranks any download; then "downloading", "cached", "cloud".

#include <optional>
#include <string>

namespace orvane::fileprovider::host {

// open: a handle still writes it (never sent; after a crash it becomes interrupted). interrupted:
// it was open when the host died, so its bytes may be half written: kept here and copied to the
// recovery folder, never sent until the user opens and closes it again.
enum class StagedState { pending, sending, open, interrupted };

struct StatusInputs {
  bool cached = false;                 // the current content version is in the content cache
  std::optional<StagedState> staged{};   // a local write not yet written back
  bool downloading = false;
  bool uploading = false;              // a change of this item is with the extension now
  bool conflict = false;               // the extension decorates the item as a conflict
  std::optional<std::string> lastError{};
  bool localOnly = false;              // a keep-local name, never sent
};

std::string itemStatus(const StatusInputs& inputs);

}  // namespace orvane::fileprovider::host

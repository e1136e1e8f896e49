/*
 * Posts a batch of notifications and counts the server's answers in shared state, then calls
 * answered once, after the last answer, with the accepted identifiers.
 */
#include "app/shell/NotificationRound.h"

#include <memory>

namespace orvane::app {

void postRound(desktop::NotificationCenter& center, const std::vector<RoundEntry>& entries,
               std::function<void(const std::string& identifier)> refused,
               std::function<void(std::vector<std::string> accepted)> answered) {
  // An empty batch answers at once, since no post callback would ever bring the count to zero.
  if (entries.empty()) return answered({});
  struct Round {
    std::size_t unanswered = 0;
    std::vector<std::string> accepted;
    std::function<void(const std::string&)> refused;
    std::function<void(std::vector<std::string>)> answered;
  };
  // Shared by every post callback, so it lives until the last one has run.
  auto round = std::make_shared<Round>(Round{entries.size(), {}, std::move(refused), std::move(answered)});
  for (const RoundEntry& entry : entries) {
    center.post(entry.request, [round, id = entry.identifier](bool accepted) {
      if (accepted) {
        round->accepted.push_back(id);
      } else if (round->refused) {
        round->refused(id);
      }
      // The count drops only after the answer is recorded, so answered also gets the last accepted
      // id.
      if (--round->unanswered == 0) round->answered(std::move(round->accepted));
    });
  }
}

}  // namespace orvane::app

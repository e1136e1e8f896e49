#pragma once

// A folder creation sent again after an attempt whose answer never came can leave a twin: the
// service read the lost attempt, held it, and carries it out after the next attempt looked for
// it and found nothing. The twin is an empty folder of the same name beside the user's, which no
// one asked for. So a creation sent again leaves a watch (FolderTwinWatch), and whoever lists the
// parent later knows a twin by it: a live folder of that name there that is no creation's own nor
// the user's next folder there (takeOver), and not among the namesakes known before the first
// attempt, made by the service around the time it made the user's. The twin yields the name to
// the user's folder and goes to the trash while it is still empty, also once the user's folder was
// removed or moved away: no one asked for it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kit/client/APIClient.h"
#include "kit/sync/SyncDatabase.h"

namespace orvane::lateFolderTwins {

// How far apart a service that held requests may carry out two it read together. Folders made
// further from the user's are someone's own, never twins.
inline constexpr std::chrono::minutes window{10};

// The watch of the folder a creation ended with after an earlier attempt of it (made, as the
// mirror has it); none without the namesakes known before the first attempt, without which a
// twin cannot be told from someone's folder.
std::optional<FolderTwinWatch> watch(const std::string& templateId, const SyncItem& made, const std::string& name,
                                     const std::optional<std::string>& knownBefore);

// The rows that are twins of one of the watches, in the rows' order; a watch still counts once its
// folder was removed, renamed or moved away.
std::vector<SyncItem> among(const std::vector<FolderTwinWatch>& watches, const std::vector<SyncItem>& rows);

// A folder this device put where a watch's folder stood, under its name, once that folder left
// (made, renamed or moved there): the user's next folder there. It takes the watch over, so it is
// never taken for a twin. creation is the template of the creation that made it, if one did: a
// creation's late attempt makes a twin, never the user's next folder. Blocking (the mirror).
void takeOver(const SyncDatabase& db, const SyncItem& folder, const std::string& creation = {});

// True when the service holds no live folder or file in the folder. Blocking; throws what the API
// client throws, and itemNotFound (WriteBackError) when the mirror cannot place the folder.
bool emptyOnService(const APIClient& api, const SyncDatabase& db, const SyncItem& folder);

}  // namespace orvane::lateFolderTwins

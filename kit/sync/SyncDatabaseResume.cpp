/*
 * Stores and reads per-template operation resume records and per-domain folder twin watches in the
 * mirror database. Writes go through write() and replace a row by key, using an insert-or-replace
 * generated from the record's fields. Reads go through read() with the connection's cached
 * statements. Both tables are also emptied for a domain by wipe.
 */
#include "kit/sync/SyncDatabase.h"

namespace orvane {

void SyncDatabase::recordOpResume(const OpResume& resume) const {
  write([&](sqlite::Connection& c) {
    // Replaced whole: each write carries every field that is to survive.
    sqlite::Statement& s = c.cached(sqlite::insertOrReplaceSQL<OpResume>(OpResume::databaseTableName));
    sqlite::bindRecord(s, resume);
    s.run();
  });
}

// Absent when no row has templateId; only the first row the query returns is read.
std::optional<OpResume> SyncDatabase::opResume(const std::string& templateId) const {
  return read([&](sqlite::Connection& c) {
    sqlite::Statement& s = c.cached("SELECT * FROM op_resume WHERE template_id = ?");
    s.bindAll(templateId);
    std::optional<OpResume> out;
    if (s.step()) out = sqlite::readRecord<OpResume>(s);
    // Reset before returning so that the cached statement can be bound and stepped again by the
    // next call.
    s.reset();
    return out;
  });
}

// Deleting a templateId that has no row changes nothing.
void SyncDatabase::clearOpResume(const std::string& templateId) const {
  write([&](sqlite::Connection& c) { c.run("DELETE FROM op_resume WHERE template_id = ?", templateId); });
}

void SyncDatabase::recordFolderTwinWatch(const FolderTwinWatch& watch) const {
  write([&](sqlite::Connection& c) {
    sqlite::Statement& s = c.cached(sqlite::insertOrReplaceSQL<FolderTwinWatch>(FolderTwinWatch::databaseTableName));
    sqlite::bindRecord(s, watch);
    s.run();
  });
}

// The query has no ORDER BY, so the watches come back in whatever order SQLite returns them.
std::vector<FolderTwinWatch> SyncDatabase::folderTwinWatches(const std::string& domain) const {
  return read([&](sqlite::Connection& c) {
    sqlite::Statement& s = c.cached("SELECT * FROM folder_twin_watches WHERE domain_id = ?");
    s.bindAll(domain);
    std::vector<FolderTwinWatch> out;
    while (s.step()) out.push_back(sqlite::readRecord<FolderTwinWatch>(s));
    s.reset();
    return out;
  });
}

}  // namespace orvane

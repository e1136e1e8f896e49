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

std::optional<OpResume> SyncDatabase::opResume(const std::string& templateId) const {
  return read([&](sqlite::Connection& c) {
    sqlite::Statement& s = c.cached("SELECT * FROM op_resume WHERE template_id = ?");
    s.bindAll(templateId);
    std::optional<OpResume> out;
    if (s.step()) out = sqlite::readRecord<OpResume>(s);
    s.reset();
    return out;
  });
}

void SyncDatabase::clearOpResume(const std::string& templateId) const {
  write([&](sqlite::Connection& c) { c.run("DELETE FROM op_resume WHERE template_id = ?", templateId); });
}

}  // namespace orvane

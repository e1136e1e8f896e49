// Held names: the items editors stepped aside under keep-local names, each row written before the
// rename that made it is answered.

#include "platform/fileprovider/host/Replica.h"
#include "platform/fileprovider/host/ReplicaRows.h"

namespace orvane::fileprovider::host {

// The held_names table's primary key is name, so INSERT OR REPLACE makes a second hold under the
// same name replace the first. bindItem fills parameters 1 to 15 with the item's columns, and the
// hold's own three fields follow as 16, 17 and 18.
void Replica::putHold(const HeldName& hold) {
  database_->write(
      [&](sqlite::Connection& c) {
        auto& s = c.cached("INSERT OR REPLACE INTO held_names (" + std::string(rows::itemColumns) +
                           ", name, origin, replaced) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        sqlite::ResetOnExit reset(s);
        rows::bindItem(s, hold.item);
        s.bind(16, hold.name.string());
        s.bind(17, hold.origin.string());
        s.bind(18, hold.replaced);
        s.run();
      },
      sqlite::WriteScope::oneStatement);
}

// The statement's change count is not checked, so removing a name that holds nothing succeeds and
// changes nothing.
void Replica::removeHold(const std::filesystem::path& name) {
  database_->write([&](sqlite::Connection& c) { c.run("DELETE FROM held_names WHERE name = ?", name.string()); },
                   sqlite::WriteScope::oneStatement);
}

std::vector<HeldName> Replica::holds() const {
  return database_->read([&](sqlite::Connection& c) {
    // readItem takes result columns 0 to 14, the item's columns in the same order as the items
    // table, so name, origin and replaced are at 15, 16 and 17. Any stored replaced value other
    // than 0 reads as true.
    auto& s = c.cached("SELECT " + std::string(rows::itemColumns) + ", name, origin, replaced FROM held_names");
    sqlite::ResetOnExit reset(s);
    std::vector<HeldName> out;
    while (s.step()) out.push_back(HeldName{s.text(15), rows::readItem(s), s.text(16), s.int64(17) != 0});
    return out;
  });
}

}  // namespace orvane::fileprovider::host

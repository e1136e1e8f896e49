#pragma once

// Failures of the replica beyond the database's own (those stay sqlite::SQLiteError).

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

namespace orvane::fileprovider::host {

class ReplicaError : public std::exception {
 public:
  enum class Kind {
    noSuchStagedWrite,  // an update named a staged write the journal does not hold (row in `row`)
    unreadableRow,      // a stored value could not be read back (detail says which)
    notDurable,         // the journal could not be flushed to the disk (errno in `error`)
  };

  static ReplicaError noSuchStagedWrite(std::int64_t row) {
    ReplicaError e(Kind::noSuchStagedWrite, "no staged write " + std::to_string(row));
    e.row = row;
    return e;
  }
  static ReplicaError unreadableRow(std::string detail) { return ReplicaError(Kind::unreadableRow, std::move(detail)); }
  static ReplicaError notDurable(int error, const std::string& file) {
    ReplicaError e(Kind::notDurable, "cannot flush " + file + ": " + std::strerror(error));
    e.error = error;
    return e;
  }

  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
  std::int64_t row = 0;
  int error = 0;

 private:
  ReplicaError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
};

}  // namespace orvane::fileprovider::host

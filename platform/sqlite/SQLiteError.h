#pragma once

#include <exception>
#include <string>

namespace orvane::sqlite {

// A failure of the database layer. SQLite's own failures keep its result code.
class SQLiteError : public std::exception {
 public:
  enum class Kind {
    sqlite,              // SQLite refused; resultCode holds its (extended) result code
    recordNotFound,      // a whole-row update found no row with the record's key
    decoding,            // a row could not be read back into its record
    nestedTransaction,   // a transaction body tried to start another on the same connection
    transactionLost,     // SQLite rolled a batch's whole transaction back by itself (a full disk, an I/O
                         // error, no memory); resultCode holds the code of the failure that ended it
  };

  SQLiteError(Kind kind, int resultCode, std::string message);
  const char* what() const noexcept override { return message.c_str(); }

  // The primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT ...), without the extended bits.
  int primaryCode() const { return resultCode & 0xff; }

  Kind kind;
  int resultCode;
  std::string message;
};

}  // namespace orvane::sqlite

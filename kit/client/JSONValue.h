#pragma once

// Any JSON value, held as a tagged variant: the change-feed payload and the list metadata's
// missing ancestors. Numbers are 64-bit floats; objects are unordered. Decoding refuses a value
// nested deeper than json::kMaxDepth (dataCorrupted) before it descends, so neither decoding
// nor copying recurses without bound. Encoding writes an integral number in the 64-bit range
// as an integer, so that a record decoded again from it reads its integers.

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/JSON.h"

namespace orvane {

class JSONValue {
 public:
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  using Object = std::map<std::string, JSONValue, std::less<>>;
  using Array = std::vector<JSONValue>;
  using Storage = std::variant<Object, Array, std::string, double, bool, Null>;

  JSONValue() : storage_(Null{}) {}
  JSONValue(Object o) : storage_(std::move(o)) {}
  JSONValue(Array a) : storage_(std::move(a)) {}
  JSONValue(std::string s) : storage_(std::move(s)) {}
  JSONValue(const char* s) : storage_(std::string(s)) {}
  JSONValue(double n) : storage_(n) {}
  JSONValue(bool b) : storage_(b) {}
  JSONValue(Null n) : storage_(n) {}

  const Storage& storage() const { return storage_; }
  bool isNull() const { return std::holds_alternative<Null>(storage_); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&storage_);
  }

  static JSONValue decodeJSON(const json::Value& v, const json::CodingPath& path);
  json::Value encodeJSON() const;

  friend bool operator==(const JSONValue& a, const JSONValue& b);

 private:
  static JSONValue decodeChecked(const json::Value& v, const json::CodingPath& path);

  Storage storage_;
};

}  // namespace orvane

#pragma once

// A byte store keyed by strings, for secrets. The desktop keyring (Secret Service) holds the
// real one; an in-memory store serves tests. Nothing ever falls back to a plain file.

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::keychain {

class KeychainError : public std::exception {
 public:
  enum class Kind { status };
  KeychainError(int status, std::string detail);
  const char* what() const noexcept override { return message_.c_str(); }

  Kind kind = Kind::status;
  int status;  // the Secret Service failure, as a code
  std::string detail;

 private:
  std::string message_;
};

class SecureStore {
 public:
  virtual ~SecureStore() = default;
  // Stores data under key, replacing what was there.
  virtual void set(const std::string& data, const std::string& key) = 0;
  // The data under key, or nullopt when nothing is stored.
  virtual std::optional<std::string> get(const std::string& key) = 0;
  // Removes the data under key; removing nothing succeeds. (`delete` is a C++ keyword.)
  virtual void remove(const std::string& key) = 0;
};

class InMemorySecureStore final : public SecureStore {
 public:
  void set(const std::string& data, const std::string& key) override;
  std::optional<std::string> get(const std::string& key) override;
  void remove(const std::string& key) override;

 private:
  std::mutex lock_;
  std::map<std::string, std::string> storage_;
};

}  // namespace orvane::keychain

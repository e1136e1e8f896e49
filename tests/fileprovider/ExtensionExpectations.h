/*
 * Named File Provider error identities, plus small readers that turn bytes, files and captured log
 * messages into strings or true/false answers for assertions.
 */
#pragma once

// What the extension's tests compare its answers with: the errors it replies with, the bytes it
// hands back and the lines it logs.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/Item.h"
#include "platform/log/Log.h"

namespace orvane::test {

// Tests compare errorIdentity of a reply with these names rather than with raw domain and code
// pairs.
inline const fileprovider::ErrorIdentity serverUnreachable{fileprovider::fileProviderErrorDomain, -1004};
inline const fileprovider::ErrorIdentity noSuchItem{fileprovider::fileProviderErrorDomain, -1005};
inline const fileprovider::ErrorIdentity cannotSynchronize{fileprovider::fileProviderErrorDomain, -2005};
inline const fileprovider::ErrorIdentity excludedFromSync{fileprovider::fileProviderErrorDomain, -2010};

// Copies byte for byte into a string, so embedded zero bytes survive and EXPECT_EQ can compare
// against text.
inline std::string text(const fileprovider::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Opens in binary mode so no line-ending translation alters what a download wrote.
inline std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each reader takes one snapshot of the sink's messages. loggedLine needs a whole message to match
// exactly.
inline bool loggedLine(log::CapturingSink& sink, const std::string& line) {
  const auto messages = sink.messages();
  return std::find(messages.begin(), messages.end(), line) != messages.end();
}

// Matches when any message begins with the prefix, for lines whose tail varies.
inline bool loggedStarting(log::CapturingSink& sink, const std::string& prefix) {
  const auto messages = sink.messages();
  return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.starts_with(prefix); });
}

// Matches a substring anywhere in any message; tests also use it negated to prove something was
// never logged.
inline bool loggedContaining(log::CapturingSink& sink, const std::string& part) {
  const auto messages = sink.messages();
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

}  // namespace orvane::test

/*
 * Maps a domain identifier to a folder name: kept when it is one safe path component, otherwise
 * replaced by the prefix and a lowercase hex SHA-256 digest.
 */
#include "platform/fileprovider/host/DomainFolderName.h"

#include "platform/crypto/Crypto.h"

namespace orvane::fileprovider::host {
namespace {

constexpr std::string_view domainHashedPrefix = "sha256-";
constexpr std::size_t longestDomainFolderName = 255;  // bytes, as Linux file systems allow

bool isPlainDomainComponent(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.size() <= longestDomainFolderName &&
         id.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos && !id.starts_with(domainHashedPrefix);
}

}  // namespace

std::string domainFolderName(std::string_view id) {
  if (isPlainDomainComponent(id)) return std::string(id);
  return std::string(domainHashedPrefix) + crypto::hexLower(crypto::sha256(id));
}

}  // namespace orvane::fileprovider::host

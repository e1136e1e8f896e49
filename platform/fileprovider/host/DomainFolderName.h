#pragma once

// The one way a domain's identifier becomes the name of a folder of ours (replica, staging,
// cache). The identifier comes from the service, so it is trusted with nothing: an identifier that
// is one plain path component stays as it is (folders made before keep their names); anything
// else ("", ".", "..", a "/" or NUL, over 255 bytes) becomes "sha256-<hex digest>", and so does an
// identifier that already starts with "sha256-", so that no plain identifier names the folder of
// another. Pure; any thread. Throws crypto::CryptoError when the digest cannot be made.

#include <string>
#include <string_view>

namespace orvane::fileprovider::host {

std::string domainFolderName(std::string_view id);

}  // namespace orvane::fileprovider::host

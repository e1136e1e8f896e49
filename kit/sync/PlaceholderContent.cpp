/*
 * Builds the small JSON payloads for canvas and link files by hand, so the key order and escaping
 * never vary. make picks the members for the item's file type, and encode writes them in the order
 * given and then closes with the version member.
 */
#include "kit/sync/PlaceholderContent.h"

#include "platform/json/JSON.h"
#include "platform/text/UnicodeText.h"

namespace orvane::PlaceholderContent {
namespace {

using Member = std::pair<std::string_view, std::string>;

// Members must be given in ascending key order; "v" (the integer 1) is always last.
std::optional<std::string> encode(std::initializer_list<Member> members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // One invalid UTF-8 value leaves the whole payload absent, so no bytes are written that would
    // not be valid JSON text.
    if (!text::isValidUTF8(value)) return std::nullopt;
    json::appendStringLiteral(out, key, true);
    out += ':';
    json::appendStringLiteral(out, value, true);
    out += ',';
  }
  out += "\"v\":1}";
  return out;
}

}  // namespace

std::optional<std::string> make(const SyncItem& item, const url::URL& webBaseURL) {
  if (item.entity != "file" || !item.fileType) return std::nullopt;
  if (*item.fileType == canvasFileType) {
    std::string address;
    try {
      // For an id "abc" the address is the base URL with the two segments "site" and "abc"
      // appended.
      address = webBaseURL.appendingPathComponent("site").appendingPathComponent(item.id).string();
    } catch (const url::ComponentError&) {
      return std::nullopt;  // an id "." or ".." names no page of its own
    }
    return encode({{"fileId", item.id}, {"quivelId", item.domainId}, {"type", "canvas"}, {"url", address}});
  }
  if (*item.fileType == linkFileType) {
    // An absent external URL is written as an empty string, so a link still gets a payload. The
    // keys externalUrl, fileId, quivelId and type are already in ascending order.
    return encode({{"externalUrl", item.externalUrl.value_or("")},
                   {"fileId", item.id},
                   {"quivelId", item.domainId},
                   {"type", "link"}});
  }
  return std::nullopt;
}

}  // namespace orvane::PlaceholderContent

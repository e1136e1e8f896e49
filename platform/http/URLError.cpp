/*
 * Builds the text what() returns: the numeric code, a name for it, and the detail. The text is
 * built once at construction, so what() can stay noexcept and its pointer lives as long as the
 * object.
 */
#include "platform/http/URLError.h"

namespace orvane::http {
namespace {

// Each Code enumerator other than unknown maps to its own spelling. Any other int, unknown (-1)
// included, gives "unknown".
const char* codeName(int code) {
  switch (code) {
    case URLError::cancelled: return "cancelled";
    case URLError::badURL: return "badURL";
    case URLError::timedOut: return "timedOut";
    case URLError::unsupportedURL: return "unsupportedURL";
    case URLError::cannotFindHost: return "cannotFindHost";
    case URLError::cannotConnectToHost: return "cannotConnectToHost";
    case URLError::networkConnectionLost: return "networkConnectionLost";
    case URLError::dnsLookupFailed: return "dnsLookupFailed";
    case URLError::httpTooManyRedirects: return "httpTooManyRedirects";
    case URLError::resourceUnavailable: return "resourceUnavailable";
    case URLError::notConnectedToInternet: return "notConnectedToInternet";
    case URLError::badServerResponse: return "badServerResponse";
    case URLError::cannotDecodeContentData: return "cannotDecodeContentData";
    case URLError::requestBodyStreamExhausted: return "requestBodyStreamExhausted";
    case URLError::fileDoesNotExist: return "fileDoesNotExist";
    case URLError::dataLengthExceedsMaximum: return "dataLengthExceedsMaximum";
    case URLError::secureConnectionFailed: return "secureConnectionFailed";
    case URLError::serverCertificateUntrusted: return "serverCertificateUntrusted";
    case URLError::cannotCreateFile: return "cannotCreateFile";
    case URLError::cannotOpenFile: return "cannotOpenFile";
    case URLError::cannotWriteToFile: return "cannotWriteToFile";
    default: return "unknown";
  }
}

}  // namespace

URLError::URLError(int code, std::string detail) : code(code), detail(std::move(detail)) {
  message_ = "URLError " + std::to_string(code) + " (" + codeName(code) + "): " + this->detail;
}

}  // namespace orvane::http

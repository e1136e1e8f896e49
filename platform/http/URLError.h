#pragma once

// The transport failure of a URL request: one of the platform's URL error codes and a detail text
// ("METHOD scheme://host[:port]/path: what happened") that never holds the query.

#include <exception>
#include <string>

namespace orvane::http {

class URLError : public std::exception {
 public:
  // The platform's URL error codes.
  enum Code : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,  // a scheme other than http and https, the request's or a redirect's
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    httpTooManyRedirects = -1007,
    resourceUnavailable = -1008,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,  // not HTTP, an oversized header, conflicting lengths
    cannotDecodeContentData = -1016,  // an unknown coding, corrupt or cut-short compressed data
    requestBodyStreamExhausted = -1021,  // the body had to be sent again and could not be rewound
    fileDoesNotExist = -1100,
    dataLengthExceedsMaximum = -1103,  // the decoded body passed the request's limit
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
    cannotCreateFile = -3000,
    cannotOpenFile = -3001,
    cannotWriteToFile = -3003,
  };

  URLError(int code, std::string detail);
  const char* what() const noexcept override { return message_.c_str(); }

  int code;
  std::string detail;

 private:
  std::string message_;
};

}  // namespace orvane::http

#pragma once

// What a browser does with the sign-in page: loads it and is sent on to our scheme. Blocks on the
// network: a test that measures the main loop calls it off the main thread.

#include <curl/curl.h>

#include <string>

namespace orvane::test {

// The address the page sent the browser on to (the "Location" of its answer); empty without one.
inline std::string followSignInPage(const std::string& page) {
  std::string location;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, page.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* out) {
    std::string line(data, size * count);
    if (line.size() > 10 && (line.starts_with("Location: ") || line.starts_with("location: "))) {
      line = line.substr(10);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      *static_cast<std::string*>(out) = line;
    }
    return size * count;
  });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &location);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return location;
}

}  // namespace orvane::test

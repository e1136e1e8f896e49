#include "platform/http/URLSession.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <span>
#include <utility>

#include "platform/http/ConnectionPool.h"
#include "platform/http/ContentDecoder.h"

namespace orvane::http {
namespace {

constexpr int kMaxRedirects = 16;
// Fewer, larger writes for a body going to disk.
constexpr long kDownloadBufferSize = 512L * 1024;

// ---------------------------------------------------------------------------------------------
// Errors

// The one mapping from libcurl's result codes to the platform's URL error codes. answerStarted:
// the request went out and its answer was being read.
int urlErrorCode(CURLcode code, bool answerStarted = false) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Schemes are checked before libcurl sees a URL; libcurl says this of an answer that is not
      // HTTP (it takes one for HTTP/0.9, which it refuses).
      return URLError::badServerResponse;
    case CURLE_OUT_OF_MEMORY:
      // libcurl 7.88 reports an answer overflowing one of its buffers (a header over 100 KB)
      // this way.
      return answerStarted ? URLError::badServerResponse : URLError::unknown;
    case CURLE_URL_MALFORMAT:
      return URLError::badURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return URLError::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return URLError::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
      return URLError::timedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return URLError::networkConnectionLost;
    case CURLE_SEND_FAIL_REWIND:
      return URLError::requestBodyStreamExhausted;
    case CURLE_FILESIZE_EXCEEDED:
      return URLError::dataLengthExceedsMaximum;
    case CURLE_ABORTED_BY_CALLBACK:
      return URLError::cancelled;
    case CURLE_TOO_MANY_REDIRECTS:
      return URLError::httpTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
      return URLError::badServerResponse;
    case CURLE_BAD_CONTENT_ENCODING:
      return URLError::cannotDecodeContentData;
    case CURLE_PEER_FAILED_VERIFICATION:  // also CURLE_SSL_CACERT
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return URLError::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return URLError::secureConnectionFailed;
    default:
      return URLError::unknown;
  }
}

// "METHOD scheme://host[:port]/path": never the query, which may carry secrets.
std::string describe(const std::string& method, const url::URL& url) {
  return method + " " + url.origin() + url.path();
}

// Drops what follows a "?" inside any URL-looking word of a libcurl message, and the request's
// own query wherever it appears.
std::string redact(std::string message, const url::URL& url) {
  if (const auto& query = url.query(); query && !query->empty()) {
    for (auto at = message.find(*query); at != std::string::npos; at = message.find(*query, at)) {
      message.replace(at, query->size(), "<redacted>");
    }
  }
  std::string out;
  out.reserve(message.size());
  std::size_t wordStart = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"') wordStart = out.size() + 1;
    if (c == '?' && out.find("://", wordStart) != std::string::npos) {
      out += "?<redacted>";
      while (i + 1 < message.size() && !std::isspace(static_cast<unsigned char>(message[i + 1])) &&
             message[i + 1] != '\'' && message[i + 1] != '"') {
        ++i;
      }
      continue;
    }
    out += c;
  }
  return out;
}

[[noreturn]] void fail(int code, const Request& request, std::string_view what) {
  throw URLError(code, describe(request.method, request.url) + ": " + std::string(what));
}

// ---------------------------------------------------------------------------------------------
// Headers

std::string_view trim(std::string_view s) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

bool hasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The one value of a Content-Length field; a list of equal values counts as that value, a list
// of different ones as none.
std::optional<std::string_view> contentLengthValue(std::string_view field) {
  std::optional<std::string_view> value;
  while (true) {
    const std::size_t comma = field.find(',');
    const std::string_view item = trim(field.substr(0, comma));
    if (value && *value != item) return std::nullopt;
    value = item;
    if (comma == std::string_view::npos) return value;
    field.remove_prefix(comma + 1);
  }
}

// ---------------------------------------------------------------------------------------------
// libcurl handles

void ensureCurlGlobalInit() {
  // curl_global_init is not guaranteed to be thread-safe: run it once, before any other call.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)result;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderSlist = std::unique_ptr<curl_slist, SlistDeleter>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The body streamed from a file: its bytes from `start`, `size` of them.
struct UploadFile {
  std::unique_ptr<std::FILE, FileCloser> file;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t remaining = 0;

  bool rewind(std::uint64_t offset) {
    if (offset > size || fseeko(file.get(), static_cast<off_t>(start + offset), SEEK_SET) != 0) return false;
    remaining = size - offset;
    return true;
  }
};

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The file a download's body goes into, created by the session; removed again unless released
// to the caller.
class BodyFile {
 public:
  BodyFile(const std::filesystem::path& directory, const Request& request) {
    std::string pattern = (directory / "download-XXXXXX").string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
      fail(URLError::cannotCreateFile, request, std::string("cannot create the download file: ") + std::strerror(errno));
    }
    path_ = pattern;
  }
  ~BodyFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  // Throws URLError cannotWriteToFile.
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        throw URLError(URLError::cannotWriteToFile,
                       std::string("cannot write the download file: ") + std::strerror(written < 0 ? errno : ENOSPC));
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // Closes the file and hands it over; the caller owns it from now on.
  std::filesystem::path release(const Request& request) {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
      fail(URLError::cannotWriteToFile, request, std::string("cannot close the download file: ") + std::strerror(errno));
    }
    return std::exchange(path_, {});
  }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// The state of one transfer (one hop of a redirect chain), read and written by libcurl's
// callbacks on the sending thread. A callback that stops the transfer says why in `refusal`.
struct Transfer {
  std::stop_token stop;
  CURL* easy = nullptr;
  std::int64_t maxBodySize = 0;
  std::int64_t received = 0;  // decoded body bytes
  std::string body;           // when the body is not going to a file
  BodyFile* file = nullptr;
  const std::function<void(std::span<const std::byte>)>* onBodyChunk = nullptr;
  bool redirecting = false;   // decided at the first body byte: the answer is a redirect to follow
  HeaderList headers;
  std::optional<std::string> contentLength;  // of the answer being read
  std::optional<ContentDecoder> decoder;     // made at the first body byte
  std::optional<URLError> refusal;
  UploadFile* upload = nullptr;
  const std::function<void(std::int64_t, std::int64_t)>* onSendProgress = nullptr;

  void refuse(int code, std::string what) { refusal.emplace(code, std::move(what)); }

  // Every Content-Encoding field of the answer, in order.
  std::string contentEncoding() const {
    std::string codings;
    for (const auto& [name, value] : headers) {
      if (!equalsIgnoringCase(name, "Content-Encoding")) continue;
      if (!codings.empty()) codings += ',';
      codings += value;
    }
    return codings;
  }
};

size_t readUpload(char* buffer, size_t size, size_t count, void* userdata) {
  UploadFile& upload = *static_cast<Transfer*>(userdata)->upload;
  const size_t wanted = static_cast<size_t>(std::min<std::uint64_t>(size * count, upload.remaining));
  const size_t read = std::fread(buffer, 1, wanted, upload.file.get());
  // A file that shrank under us must not turn into a short body: abort instead.
  if (read < wanted) return CURL_READFUNC_ABORT;
  upload.remaining -= read;
  return read;
}

// libcurl rewinds the body when it must send the request again on a fresh connection.
int seekUpload(void* userdata, curl_off_t offset, int origin) {
  UploadFile& upload = *static_cast<Transfer*>(userdata)->upload;
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  return upload.rewind(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

size_t writeBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const size_t length = size * count;
  try {
    if (!transfer->decoder) {
      // Every header of this answer has arrived.
      long status = 0;
      curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
      transfer->redirecting = isFollowedRedirect(status) && findHeader(transfer->headers, "Location").has_value();
      transfer->decoder.emplace(transfer->contentEncoding());
    }
    // The body of a redirect is never the download's.
    if (transfer->redirecting && transfer->file != nullptr) return length;
    transfer->decoder->write(std::string_view(data, length), [transfer](std::string_view decoded) {
      if (transfer->received + static_cast<std::int64_t>(decoded.size()) > transfer->maxBodySize) {
        throw URLError(URLError::dataLengthExceedsMaximum,
                       "the answer's body is over " + std::to_string(transfer->maxBodySize) + " bytes");
      }
      transfer->received += static_cast<std::int64_t>(decoded.size());
      if (transfer->file != nullptr) {
        transfer->file->write(decoded);
      } else {
        transfer->body.append(decoded);
      }
      if (!transfer->redirecting && transfer->onBodyChunk != nullptr && *transfer->onBodyChunk) {
        (*transfer->onBodyChunk)(std::as_bytes(std::span(decoded.data(), decoded.size())));
      }
    });
  } catch (const URLError& error) {
    transfer->refusal = error;
    return 0;
  } catch (const std::bad_alloc&) {
    transfer->refuse(URLError::unknown, "out of memory");
    return 0;
  } catch (...) {
    transfer->refuse(URLError::unknown, "the body observer failed");
    return 0;
  }
  return length;
}

// Called once per header line of every answer, interim ones included: a status line starts the
// list anew, so that only the final answer's headers remain.
size_t writeHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    transfer->headers.clear();
    transfer->contentLength.reset();
    return length;
  }
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // An obsolete folded continuation of the previous header's value.
    if (!transfer->headers.empty()) {
      auto rest = trim(line);
      if (!rest.empty()) {
        auto& value = transfer->headers.back().second;
        if (!value.empty()) value += ' ';
        value += rest;
      }
    }
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;  // the blank line ending the block
  auto name = trim(line.substr(0, colon));
  if (name.empty()) return length;
  const std::string_view value = trim(line.substr(colon + 1));
  if (equalsIgnoringCase(name, "Content-Length")) {
    // Two lengths leave the body's end in doubt: whichever one libcurl picks, the other reading
    // is how a response gets split or smuggled.
    const auto declared = contentLengthValue(value);
    if (!declared || (transfer->contentLength && *transfer->contentLength != *declared)) {
      transfer->refuse(URLError::badServerResponse, "the answer has conflicting Content-Length values");
      return 0;
    }
    transfer->contentLength = std::string(*declared);
  }
  transfer->headers.emplace_back(std::string(name), std::string(value));
  return length;
}

int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(userdata);
  if (transfer->onSendProgress != nullptr && *transfer->onSendProgress && uploadTotal > 0) {
    (*transfer->onSendProgress)(uploaded, uploadTotal);
  }
  return transfer->stop.stop_requested() ? 1 : 0;
}

template <typename T>
void setOption(CURL* easy, CURLoption option, T value) {
  // Options only fail for out-of-memory or a libcurl built without a feature we rely on.
  if (CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK) {
    throw URLError(urlErrorCode(code), std::string("libcurl option ") + std::to_string(option) + ": " +
                                          curl_easy_strerror(code));
  }
}

bool methodDefinesBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// ---------------------------------------------------------------------------------------------
// Redirects

bool isHTTPScheme(std::string_view scheme) {
  return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https");
}

int effectivePort(const url::URL& url) {
  if (url.port()) return *url.port();
  return equalsIgnoringCase(url.scheme(), "https") ? 443 : 80;
}

bool sameOrigin(const url::URL& a, const url::URL& b) {
  return equalsIgnoringCase(a.scheme(), b.scheme()) && equalsIgnoringCase(a.host(), b.host()) &&
         effectivePort(a) == effectivePort(b);
}

// One request of the exchange: the caller's, then one per redirect followed.
struct Hop {
  std::string method;
  url::URL url;
  bool withBody = true;  // false once a redirect turned the request into a GET
};

// RFC 9110 section 15.4: a 303 goes on as GET (a HEAD stays HEAD), a 301 or 302 turns a POST
// into a GET; every other redirect keeps the method and the body.
void applyRedirect(Hop& hop, long status, url::URL next) {
  const bool toGet = (status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST");
  if (toGet) {
    hop.method = "GET";
    hop.withBody = false;
  }
  hop.url = std::move(next);
}

}  // namespace

// -----------------------------------------------------------------------------------------------
// Header lists

std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

void setHeader(HeaderList& headers, std::string_view name, std::string value) {
  auto first = std::find_if(headers.begin(), headers.end(),
                            [&](const auto& header) { return equalsIgnoringCase(header.first, name); });
  if (first == headers.end()) {
    headers.emplace_back(std::string(name), std::move(value));
    return;
  }
  first->first = std::string(name);
  first->second = std::move(value);
  headers.erase(std::remove_if(std::next(first), headers.end(),
                               [&](const auto& header) { return equalsIgnoringCase(header.first, name); }),
                headers.end());
}

// -----------------------------------------------------------------------------------------------
// The session

struct ShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

struct URLSession::Impl {
  // Destroyed in reverse: the pool's connections close before the share they use goes.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;
  std::unique_ptr<CURLSH, ShareDeleter> shareHandle;
  CURLSH* share = nullptr;
  ConnectionPool pool;

  Impl() {
    ensureCurlGlobalInit();
    shareHandle.reset(curl_share_init());
    share = shareHandle.get();
    if (share == nullptr) throw URLError(URLError::unknown, "curl_share_init failed");
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // The connections are not put in the share (CURL_LOCK_DATA_CONNECT): libcurl documents a
    // shared connection cache as unsupported between concurrent threads (known bug "A shared
    // connection cache is not thread-safe"). They live in the pool's multi handles instead.
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* userdata) {
    static_cast<Impl*>(userdata)->shareLocks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* userdata) {
    static_cast<Impl*>(userdata)->shareLocks.at(static_cast<std::size_t>(data)).unlock();
  }

  // With a file, the final answer's body goes there instead of into the result.
  Result send(const Request& request, BodyFile* file, const std::stop_token& stop);
  // Sends one hop and waits for its whole answer. Sets `redirect` to the Location of an answer
  // that redirects.
  Result sendHop(const Request& request, const Hop& hop, UploadFile* upload, BodyFile* file, MultiLease& lease,
                 const std::stop_token& stop, std::optional<std::string>& redirect);
};

Result URLSession::Impl::send(const Request& request, BodyFile* file, const std::stop_token& stop) {
  if (stop.stop_requested()) fail(URLError::cancelled, request, "cancelled before sending");

  const std::string& method = request.method;
  if (method.empty() || hasLineBreakOrNul(method) || method.find(' ') != std::string::npos) {
    fail(URLError::unknown, request, "invalid method");
  }
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value) ||
        name.find(':') != std::string::npos) {
      fail(URLError::unknown, request, "invalid header field");
    }
  }
  if (!isHTTPScheme(request.url.scheme())) fail(URLError::unsupportedURL, request, "not an http or https URL");

  std::optional<UploadFile> upload;
  if (request.bodyFile) {
    upload.emplace();
    std::error_code error;
    const std::uintmax_t fileSize = std::filesystem::file_size(*request.bodyFile, error);
    const auto offset = static_cast<std::uintmax_t>(std::max<std::int64_t>(request.bodyFileOffset, 0));
    if (!error && offset <= fileSize) {
      upload->start = offset;
      upload->size = request.bodyFileLength
                         ? static_cast<std::uintmax_t>(std::max<std::int64_t>(*request.bodyFileLength, 0))
                         : fileSize - offset;
      upload->file.reset(std::fopen(request.bodyFile->c_str(), "rb"));
    }
    if (!upload->file) fail(URLError::fileDoesNotExist, request, "cannot read the body file");
  }

  MultiLease lease(pool);
  Hop hop{method, request.url};
  for (int redirects = 0;; ++redirects) {
    if (upload && hop.withBody && !upload->rewind(0)) {
      fail(URLError::fileDoesNotExist, request, "cannot read the body file");
    }
    std::optional<std::string> location;
    Result result =
        sendHop(request, hop, hop.withBody && upload ? &*upload : nullptr, file, lease, stop, location);
    if (!location) return result;

    if (redirects == kMaxRedirects) fail(URLError::httpTooManyRedirects, request, "more than 16 redirects");
    if (!isHTTPScheme(std::string_view(*location).substr(0, location->find(':')))) {
      fail(URLError::unsupportedURL, request, "a redirect to a URL that is not http or https");
    }
    auto next = url::URL::parse(*location);
    if (!next) fail(URLError::badServerResponse, request, "a redirect to a malformed URL");
    applyRedirect(hop, result.response.statusCode, std::move(*next));
  }
}

Result URLSession::Impl::sendHop(const Request& request, const Hop& hop, UploadFile* upload, BodyFile* file,
                                 MultiLease& lease, const std::stop_token& stop, std::optional<std::string>& redirect) {
  if (stop.stop_requested()) fail(URLError::cancelled, request, "cancelled");
  const std::string& method = hop.method;

  // Everything libcurl points at is declared before the easy handle, so it outlives it.
  Transfer transfer;
  transfer.stop = stop;
  transfer.maxBodySize = std::max<std::int64_t>(
      request.maxBodySize.value_or(file ? Request::kDefaultMaxDownloadSize : Request::kDefaultMaxBodySize), 0);
  transfer.file = file;
  transfer.onBodyChunk = &request.onBodyChunk;
  transfer.upload = upload;
  transfer.onSendProgress = &request.onSendProgress;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  HeaderSlist headerList;
  const std::string urlString = hop.url.string();

  EasyHandle easyHandle(curl_easy_init());
  if (!easyHandle) fail(URLError::unknown, request, "curl_easy_init failed");
  CURL* easy = easyHandle.get();
  transfer.easy = easy;

  setOption(easy, CURLOPT_ERRORBUFFER, errorBuffer.data());
  setOption(easy, CURLOPT_URL, urlString.c_str());
  setOption(easy, CURLOPT_SHARE, share);
  setOption(easy, CURLOPT_NOSIGNAL, 1L);
  setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, by HTTP's method rules
  // Decoded here, where a stream cut short is seen and the decoded size is bounded.
  setOption(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  setOption(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBodySize));
  if (file != nullptr) setOption(easy, CURLOPT_BUFFERSIZE, kDownloadBufferSize);

  // The time-out is an inactivity limit: fail when less than one byte a second moves for the
  // whole interval, or when connecting takes that long. Never a limit on the whole transfer.
  const auto intervalMs = std::max<long long>(request.timeoutInterval.count(), 1);
  const long intervalSeconds = static_cast<long>((intervalMs + 999) / 1000);
  setOption(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  setOption(easy, CURLOPT_LOW_SPEED_TIME, intervalSeconds);
  setOption(easy, CURLOPT_CONNECTTIMEOUT, intervalSeconds);

  setOption(easy, CURLOPT_WRITEFUNCTION, &writeBody);
  setOption(easy, CURLOPT_WRITEDATA, &transfer);
  setOption(easy, CURLOPT_HEADERFUNCTION, &writeHeader);
  setOption(easy, CURLOPT_HEADERDATA, &transfer);
  setOption(easy, CURLOPT_NOPROGRESS, 0L);
  setOption(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
  setOption(easy, CURLOPT_XFERINFODATA, &transfer);

  // The method and the body: HEAD asks for no body; every other method is sent verbatim.
  static const std::string kEmpty;
  const std::string* body = nullptr;
  if (hop.withBody && !upload) {
    if (request.body && !request.bodyFile) body = &*request.body;
    if (body == nullptr && methodDefinesBody(method)) body = &kEmpty;  // "Content-Length: 0"
  }
  if (upload != nullptr) {
    setOption(easy, CURLOPT_UPLOAD, 1L);
    setOption(easy, CURLOPT_READFUNCTION, &readUpload);
    setOption(easy, CURLOPT_READDATA, &transfer);
    setOption(easy, CURLOPT_SEEKFUNCTION, &seekUpload);
    setOption(easy, CURLOPT_SEEKDATA, &transfer);
    setOption(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload->size));
    if (method != "PUT") setOption(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    setOption(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && body == nullptr) {
    setOption(easy, CURLOPT_HTTPGET, 1L);
  } else if (method != "POST" || body == nullptr) {
    setOption(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (body != nullptr && method != "HEAD") {
    setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    setOption(easy, CURLOPT_POSTFIELDS, body->data());
  }

  // The headers, as given; libcurl computes Content-Length itself. Credentials stay with the
  // request's own origin; a body's description goes with the body.
  const bool sameOriginAsRequest = sameOrigin(hop.url, request.url);
  bool hasContentType = false;
  bool hasExpect = false;
  bool hasAcceptEncoding = false;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
    if (next == nullptr) fail(URLError::unknown, request, "out of memory");
    (void)headerList.release();  // next is the same list, grown
    headerList.reset(next);
  };
  for (const auto& [name, value] : request.headers) {
    if (equalsIgnoringCase(name, "Content-Length")) continue;
    if (!sameOriginAsRequest && (equalsIgnoringCase(name, "Authorization") || equalsIgnoringCase(name, "Cookie"))) {
      continue;
    }
    if (!hop.withBody && startsWithIgnoringCase(name, "Content-")) continue;
    if (equalsIgnoringCase(name, "Content-Type")) hasContentType = true;
    if (equalsIgnoringCase(name, "Expect")) hasExpect = true;
    if (equalsIgnoringCase(name, "Accept-Encoding")) hasAcceptEncoding = true;
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!hasExpect) append("Expect:");  // no "Expect: 100-continue" round trip
  // libcurl labels a POSTFIELDS body application/x-www-form-urlencoded unless told otherwise.
  if (!hasContentType) append("Content-Type:");
  if (!hasAcceptEncoding) append("Accept-Encoding: " + std::string(ContentDecoder::kAcceptEncoding));
  setOption(easy, CURLOPT_HTTPHEADER, headerList.get());

  // Drive the transfer on a multi handle so that a stop request wakes the wait at once.
  PooledMulti& multi = lease.forNextTransfer();
  multi.track(easy);
  CURLM* rawMulti = multi.get();
  if (CURLMcode added = curl_multi_add_handle(rawMulti, easy); added != CURLM_OK) {
    fail(URLError::unknown, request, curl_multi_strerror(added));
  }
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{rawMulti, easy};

  CURLcode result = CURLE_OK;
  bool cancelled = false;
  {
    std::stop_callback wake(stop, [rawMulti] { curl_multi_wakeup(rawMulti); });
    bool done = false;
    while (!done) {
      if (stop.stop_requested()) {
        cancelled = true;
        break;
      }
      int running = 0;
      CURLMcode performed = curl_multi_perform(rawMulti, &running);
      if (performed != CURLM_OK) {
        lease.markBroken();
        fail(URLError::unknown, request, curl_multi_strerror(performed));
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(rawMulti, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
          result = message->data.result;
          done = true;
        }
      }
      if (done) break;
      if (running == 0) fail(URLError::unknown, request, "the transfer ended without a result");
      CURLMcode polled = curl_multi_poll(rawMulti, nullptr, 0, 1000, nullptr);
      if (polled != CURLM_OK) {
        lease.markBroken();
        fail(URLError::unknown, request, curl_multi_strerror(polled));
      }
    }
  }  // the stop callback is gone before the multi handle can go back to the pool

  if (cancelled || result == CURLE_ABORTED_BY_CALLBACK) fail(URLError::cancelled, request, "cancelled");
  if (transfer.refusal) fail(transfer.refusal->code, request, transfer.refusal->detail);
  if (result != CURLE_OK) {
    long requestSize = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestSize);
    const bool answerStarted = requestSize > 0;
    std::string what = result == CURLE_OUT_OF_MEMORY && answerStarted ? "the answer overflows libcurl's limits"
                                                                      : curl_easy_strerror(result);
    if (errorBuffer[0] != '\0') what += " (" + redact(errorBuffer.data(), hop.url) + ")";
    fail(urlErrorCode(result, answerStarted), request, what);
  }
  multi.noteConnection(easy);
  try {
    if (transfer.decoder && !(transfer.redirecting && file != nullptr)) transfer.decoder->finish();
  } catch (const URLError& error) {
    fail(error.code, request, error.detail);
  }

  Result out;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  out.response.statusCode = static_cast<int>(status);
  out.response.url = hop.url;
  out.response.headers = std::move(transfer.headers);
  out.body = std::move(transfer.body);
  char* location = nullptr;
  if (isFollowedRedirect(status) && curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
      location != nullptr) {
    redirect = location;
  }
  return out;
}

URLSession::URLSession() : impl_(std::make_unique<Impl>()) {}

URLSession::~URLSession() = default;

std::shared_ptr<URLSession> URLSession::shared() {
  static const std::shared_ptr<URLSession> session = std::make_shared<URLSession>();
  return session;
}

Result URLSession::send(const Request& request, std::stop_token stop) { return impl_->send(request, nullptr, stop); }

DownloadResult URLSession::download(const Request& request, const std::filesystem::path& directory,
                                    std::stop_token stop) {
  if (stop.stop_requested()) fail(URLError::cancelled, request, "cancelled before sending");
  BodyFile file(directory, request);
  Result result = impl_->send(request, &file, stop);
  return DownloadResult{std::move(result.response), file.release(request)};
}

}  // namespace orvane::http

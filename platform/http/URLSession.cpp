#include "platform/http/URLSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <cctype>
#include <cstddef>
#include <mutex>

namespace orvane::http {
namespace {

// ---------------------------------------------------------------------------------------------
// Errors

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
    case URLError::fileDoesNotExist: return "fileDoesNotExist";
    case URLError::secureConnectionFailed: return "secureConnectionFailed";
    case URLError::serverCertificateUntrusted: return "serverCertificateUntrusted";
    case URLError::cannotOpenFile: return "cannotOpenFile";
    default: return "unknown";
  }
}

// The one mapping from libcurl's result codes to the platform's URL error codes.
int urlErrorCode(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return URLError::unsupportedURL;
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

bool hasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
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

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderSlist = std::unique_ptr<curl_slist, SlistDeleter>;

// The state of one transfer, read and written by libcurl's callbacks on the sending thread.
struct Transfer {
  std::stop_token stop;
  std::string body;
  HeaderList headers;
  std::FILE* upload = nullptr;  // the body file, when the body streams from disk
  std::uint64_t uploadRemaining = 0;
  const std::function<void(std::int64_t, std::int64_t)>* onSendProgress = nullptr;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

size_t readUpload(char* buffer, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const size_t wanted = static_cast<size_t>(std::min<std::uint64_t>(size * count, transfer->uploadRemaining));
  const size_t read = std::fread(buffer, 1, wanted, transfer->upload);
  // A file that shrank under us must not turn into a short body: abort instead.
  if (read < wanted) return CURL_READFUNC_ABORT;
  transfer->uploadRemaining -= read;
  return read;
}

size_t writeBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  transfer->body.append(data, size * count);
  return size * count;
}

// Called once per header line of every response, interim and redirect ones included: a status
// line starts the list anew, so that only the final response's headers remain.
size_t writeHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    transfer->headers.clear();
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
  transfer->headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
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

}  // namespace

// -----------------------------------------------------------------------------------------------
// URLError and header lists

URLError::URLError(int code, std::string detail) : code(code), detail(std::move(detail)) {
  message_ = "URLError " + std::to_string(code) + " (" + codeName(code) + "): " + this->detail;
}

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

struct URLSession::Impl {
  // At most this many idle multi handles (each with its idle connections) are kept.
  static constexpr std::size_t kMaxIdleMultis = 16;

  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

  // Idle multi handles, the most recently used last. See borrowMulti().
  std::mutex poolMutex;
  std::vector<MultiHandle> idleMultis;

  Impl() {
    ensureCurlGlobalInit();
    share = curl_share_init();
    if (share == nullptr) throw URLError(URLError::unknown, "curl_share_init failed");
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // The connections are not put in the share (CURL_LOCK_DATA_CONNECT): libcurl documents a
    // shared connection cache as unsupported between concurrent threads (known bug "A shared
    // connection cache is not thread-safe"). They live in the pooled multi handles instead.
  }

  ~Impl() {
    idleMultis.clear();  // closes the idle connections
    curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* userdata) {
    static_cast<Impl*>(userdata)->shareLocks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* userdata) {
    static_cast<Impl*>(userdata)->shareLocks.at(static_cast<std::size_t>(data)).unlock();
  }

  // Connections are kept by multi handles: a send borrows one for its transfer and gives it back
  // with its connection left open in the multi's cache. The most recently returned one is lent
  // first, so sequential requests reuse the same warm connection; concurrent ones each get
  // their own multi, so no connection is ever touched by two threads at once.
  MultiHandle borrowMulti() {
    {
      std::lock_guard guard(poolMutex);
      if (!idleMultis.empty()) {
        MultiHandle multi = std::move(idleMultis.back());
        idleMultis.pop_back();
        return multi;
      }
    }
    MultiHandle multi(curl_multi_init());
    if (!multi) throw URLError(URLError::unknown, "curl_multi_init failed");
    return multi;
  }

  void returnMulti(MultiHandle multi) {
    MultiHandle evicted;  // closed after the lock is released: closing may talk to the server
    std::lock_guard guard(poolMutex);
    if (idleMultis.size() >= kMaxIdleMultis) {
      evicted = std::move(idleMultis.front());
      idleMultis.erase(idleMultis.begin());
    }
    idleMultis.push_back(std::move(multi));
  }

  // Removes the easy handle from the multi and gives the multi back to the pool on every exit.
  class MultiLease {
   public:
    MultiLease(Impl& impl, MultiHandle multi) : impl_(impl), multi_(std::move(multi)) {}
    ~MultiLease() {
      if (easy_ != nullptr) curl_multi_remove_handle(multi_.get(), easy_);
      if (healthy_) impl_.returnMulti(std::move(multi_));
    }
    MultiLease(const MultiLease&) = delete;
    MultiLease& operator=(const MultiLease&) = delete;

    CURLM* get() const { return multi_.get(); }
    void attach(CURL* easy) { easy_ = easy; }
    void markBroken() { healthy_ = false; }

   private:
    Impl& impl_;
    MultiHandle multi_;
    CURL* easy_ = nullptr;
    bool healthy_ = true;
  };

  Result send(const Request& request, const std::stop_token& stop);
};

Result URLSession::Impl::send(const Request& request, const std::stop_token& stop) {
  if (stop.stop_requested()) fail(URLError::cancelled, request, "cancelled before sending");

  const std::string& method = request.method;
  if (method.empty() || hasLineBreakOrNul(method) || method.find(' ') != std::string::npos) {
    fail(URLError::unknown, request, "invalid method");
  }

  // Everything libcurl points at is declared before the easy handle, so it outlives it.
  Transfer transfer;
  transfer.stop = stop;
  transfer.onSendProgress = &request.onSendProgress;
  std::unique_ptr<std::FILE, FileCloser> uploadFile;
  std::uintmax_t uploadSize = 0;
  if (request.bodyFile) {
    std::error_code error;
    const std::uintmax_t fileSize = std::filesystem::file_size(*request.bodyFile, error);
    const auto offset = static_cast<std::uintmax_t>(std::max<std::int64_t>(request.bodyFileOffset, 0));
    if (!error && offset <= fileSize) {
      uploadSize = request.bodyFileLength ? static_cast<std::uintmax_t>(std::max<std::int64_t>(*request.bodyFileLength, 0))
                                          : fileSize - offset;
      uploadFile.reset(std::fopen(request.bodyFile->c_str(), "rb"));
    }
    if (!uploadFile || fseeko(uploadFile.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
      fail(URLError::fileDoesNotExist, request, "cannot read the body file");
    }
    transfer.upload = uploadFile.get();
    transfer.uploadRemaining = uploadSize;
  }
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  HeaderSlist headerList;

  EasyHandle easyHandle(curl_easy_init());
  if (!easyHandle) fail(URLError::unknown, request, "curl_easy_init failed");
  CURL* easy = easyHandle.get();
  const std::string urlString = request.url.string();

  setOption(easy, CURLOPT_ERRORBUFFER, errorBuffer.data());
  setOption(easy, CURLOPT_URL, urlString.c_str());
  setOption(easy, CURLOPT_SHARE, share);
  setOption(easy, CURLOPT_NOSIGNAL, 1L);
  setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  setOption(easy, CURLOPT_FOLLOWLOCATION, 1L);
  setOption(easy, CURLOPT_MAXREDIRS, 16L);
  // Never send credentials (Authorization, Cookie headers) to another host after a redirect.
  setOption(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  setOption(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode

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

  // The method and the body. POST goes through libcurl's own POST so that a 301/302/303
  // redirect turns it into a GET as browsers do; HEAD asks for no body; every other method is
  // sent verbatim with CURLOPT_CUSTOMREQUEST.
  static const std::string kEmpty;
  const std::string* body = request.body && !request.bodyFile ? &*request.body : nullptr;
  if (body == nullptr && !request.bodyFile && methodDefinesBody(method)) body = &kEmpty;  // "Content-Length: 0"
  if (request.bodyFile) {
    setOption(easy, CURLOPT_UPLOAD, 1L);
    setOption(easy, CURLOPT_READFUNCTION, &readUpload);
    setOption(easy, CURLOPT_READDATA, &transfer);
    setOption(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(uploadSize));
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

  // The headers, as given; libcurl computes Content-Length itself.
  bool hasContentType = false;
  bool hasExpect = false;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headerList.get(), line.c_str());
    if (next == nullptr) fail(URLError::unknown, request, "out of memory");
    (void)headerList.release();  // next is the same list, grown
    headerList.reset(next);
  };
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value) ||
        name.find(':') != std::string::npos) {
      fail(URLError::unknown, request, "invalid header field");
    }
    if (equalsIgnoringCase(name, "Content-Length")) continue;
    if (equalsIgnoringCase(name, "Content-Type")) hasContentType = true;
    if (equalsIgnoringCase(name, "Expect")) hasExpect = true;
    // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!hasExpect) append("Expect:");  // no "Expect: 100-continue" round trip
  // libcurl labels a POSTFIELDS body application/x-www-form-urlencoded unless told otherwise.
  if (!hasContentType) append("Content-Type:");
  setOption(easy, CURLOPT_HTTPHEADER, headerList.get());

  // Drive the transfer on a multi handle so that a stop request wakes the wait at once.
  MultiLease multi(*this, borrowMulti());
  if (CURLMcode added = curl_multi_add_handle(multi.get(), easy); added != CURLM_OK) {
    fail(URLError::unknown, request, curl_multi_strerror(added));
  }
  multi.attach(easy);

  CURLcode result = CURLE_OK;
  bool cancelled = false;
  {
    CURLM* rawMulti = multi.get();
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
        multi.markBroken();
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
        multi.markBroken();
        fail(URLError::unknown, request, curl_multi_strerror(polled));
      }
    }
  }  // the stop callback is gone before the multi handle can go back to the pool

  if (cancelled || result == CURLE_ABORTED_BY_CALLBACK) fail(URLError::cancelled, request, "cancelled");
  if (result != CURLE_OK) {
    std::string what = curl_easy_strerror(result);
    if (errorBuffer[0] != '\0') what += " (" + redact(errorBuffer.data(), request.url) + ")";
    fail(urlErrorCode(result), request, what);
  }

  Result out;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  out.response.statusCode = static_cast<int>(status);
  char* effective = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    out.response.url = url::URL::parse(effective);
  }
  out.response.headers = std::move(transfer.headers);
  out.body = std::move(transfer.body);
  return out;
}

URLSession::URLSession() : impl_(std::make_unique<Impl>()) {}

URLSession::~URLSession() = default;

std::shared_ptr<URLSession> URLSession::shared() {
  static const std::shared_ptr<URLSession> session = std::make_shared<URLSession>();
  return session;
}

Result URLSession::send(const Request& request, std::stop_token stop) { return impl_->send(request, stop); }

}  // namespace orvane::http

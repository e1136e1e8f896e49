/*
 * Sends bytes to presigned URLs with PUT through one shared URL session: a whole file, a byte
 * range of a file, or a part held in memory. Every send goes through put, which hooks the transfer
 * into an optional parent progress, sets a 60-second timeout and turns any answer outside 200–299
 * into an S3UploadError. Part uploads then read the ETag from the answer's header. The static
 * helpers number a file's parts, share a progress budget among them and read one part's bytes from
 * disk with plain POSIX calls.
 */
#include "kit/writeback/S3Uploader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace orvane {

// Only this kind carries a status, and operator== compares it, so a refusal with 403 differs from
// one with 500.
S3UploadError S3UploadError::httpStatus(int status) {
  S3UploadError e(Kind::httpStatus);
  e.status = status;
  return e;
}

const char* S3UploadError::what() const noexcept {
  switch (kind) {
    case Kind::httpStatus: return "the upload was refused";
    case Kind::missingETag: return "the part upload came back without an ETag";
    case Kind::unreadableChunk: return "the part could not be read from the file";
  }
  // Reached only for a kind value outside the enumerators.
  return "upload failed";
}

S3Uploader::S3Uploader(std::shared_ptr<http::URLSession> urlSession) : urlSession_(std::move(urlSession)) {}

http::Result S3Uploader::put(http::Request request, std::int64_t bodySize, progress::Progress* parent,
                             std::int64_t pendingUnitCount, std::stop_token stop) const {
  request.method = "PUT";
  request.timeoutInterval = std::chrono::seconds(60);
  std::shared_ptr<progress::Progress> task;
  if (parent != nullptr && pendingUnitCount > 0) {
    // At least one unit, so an empty body or an unknown size still gives a task that can be marked
    // complete.
    task = progress::Progress::make(std::max<std::int64_t>(bodySize, 1));
    parent->addChild(task, pendingUnitCount);
    request.onSendProgress = [task](std::int64_t sent, std::int64_t) { task->setCompletedUnitCount(sent); };
  }
  http::Result result = urlSession_->send(request, stop);
  if (task) task->setCompletedUnitCount(task->totalUnitCount());  // the task counts as done once it ends
  const int status = result.response.statusCode;
  if (status <= 0) throw S3UploadError::httpStatus(-1);  // no HTTP answer at all
  if (status < 200 || status > 299) throw S3UploadError::httpStatus(status);
  return result;
}

void S3Uploader::uploadFile(const std::filesystem::path& file, const url::URL& to, progress::Progress* parent,
                            std::int64_t pendingUnitCount, std::stop_token stop) const {
  http::Request request(to);
  request.bodyFile = file;
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  // When the size cannot be read, the progress is sized as an empty body instead of failing, and
  // the PUT is still attempted.
  put(std::move(request), error ? 0 : static_cast<std::int64_t>(size), parent, pendingUnitCount, stop);
}

std::string S3Uploader::uploadPart(const std::string& bytes, const url::URL& to, progress::Progress* parent,
                                   std::int64_t pendingUnitCount, std::stop_token stop) const {
  http::Request request(to);
  request.body = bytes;
  return etagOf(put(std::move(request), static_cast<std::int64_t>(bytes.size()), parent, pendingUnitCount, stop));
}

std::string S3Uploader::uploadFilePart(const std::filesystem::path& file, int partNumber, std::int64_t partSize,
                                       std::int64_t fileSize, const url::URL& to, progress::Progress* parent,
                                       std::int64_t pendingUnitCount, std::stop_token stop) const {
  // Parts are numbered from 1: with partSize 4 and fileSize 10, part 3 starts at 8 and is min(4,
  // 2) = 2 bytes long.
  const std::int64_t offset = partSize * (partNumber - 1);
  const std::int64_t length = std::min(partSize, fileSize - offset);
  std::error_code error;
  const auto onDisk = std::filesystem::file_size(file, error);
  // The file on disk must still hold the whole range, so a file that shrank since fileSize was
  // taken fails here before any request is sent.
  if (length <= 0 || error || static_cast<std::int64_t>(onDisk) < offset + length) {
    throw S3UploadError::unreadableChunk();
  }
  http::Request request(to);
  request.bodyFile = file;
  request.bodyFileOffset = offset;
  request.bodyFileLength = length;
  return etagOf(put(std::move(request), length, parent, pendingUnitCount, stop));
}

std::string S3Uploader::etagOf(const http::Result& result) {
  std::optional<std::string> etag = result.response.header("ETag");
  if (!etag) throw S3UploadError::missingETag();
  // Every leading and trailing double quote is removed: "abc" in quotes gives abc, and a value
  // made only of quotes gives an empty string.
  const auto first = etag->find_first_not_of('"');
  if (first == std::string::npos) return {};
  return etag->substr(first, etag->find_last_not_of('"') - first + 1);
}

std::vector<int> S3Uploader::partNumbers(std::int64_t fileSize, std::int64_t partSize) {
  if (partSize <= 0) throw std::invalid_argument("the part size must be positive");
  // Ceiling division: fileSize 10 with partSize 4 gives 3 parts, and fileSize 0 still gives one
  // part.
  const std::int64_t count = std::max<std::int64_t>(1, (fileSize + partSize - 1) / partSize);
  std::vector<int> numbers(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<int>(i + 1);
  return numbers;
}

std::int64_t S3Uploader::transferUnits(int forPart, int of, std::int64_t budget) {
  // Shares are cut at cumulative floors, so rounding never loses units: a budget of 10 over 3
  // parts gives 3, 3 and 4.
  return forPart * budget / of - (forPart - 1) * budget / of;
}

namespace {

[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& file) {
  // Wraps the current errno, so it must be called straight after the call that failed.
  throw std::filesystem::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

}  // namespace

std::string S3Uploader::chunk(const std::filesystem::path& file, int partNumber, std::int64_t partSize,
                              std::int64_t fileSize) {
  const std::int64_t offset = partSize * (partNumber - 1);
  const std::int64_t length = std::min(partSize, fileSize - offset);
  if (length <= 0) throw S3UploadError::unreadableChunk();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw S3UploadError::unreadableChunk();
  // Closes the descriptor on every exit, the throws below included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }  // a failure to close changes nothing read
  } closer{fd};
  // A seek or read error is the file system's own, passed on unchanged; only a short file is
  // an unreadable part.
  if (::lseek(fd, offset, SEEK_SET) < 0) throwFileError("cannot seek to the part", file);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwFileError("cannot read the part", file);
    // End of file before the expected length stops the loop, and the check below reports the short
    // read.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != bytes.size()) throw S3UploadError::unreadableChunk();
  return bytes;
}

}  // namespace orvane

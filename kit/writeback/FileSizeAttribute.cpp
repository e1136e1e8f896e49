/*
 * Reads a file's size before an upload. It throws filesystem_error when the status or size cannot
 * be read, and returns 0 for anything that is not a regular file.
 */
#include "kit/writeback/FileSizeAttribute.h"

#include <system_error>

namespace orvane {

std::int64_t fileSizeAttribute(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (error) throw std::filesystem::filesystem_error("cannot read the file's attributes", file, error);
  if (!std::filesystem::is_regular_file(status)) return 0;  // no size attribute
  const auto size = std::filesystem::file_size(file, error);
  if (error) throw std::filesystem::filesystem_error("cannot read the file's size", file, error);
  return static_cast<std::int64_t>(size);
}

}  // namespace orvane

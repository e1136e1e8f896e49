/*
 * Builds a write-back service from the API client, the mirror database and an uploader on the
 * process's URL session.
 */
#include "fileprovider/FileProviderExtension.h"

namespace orvane::extension {

WriteBackService FileProviderExtension::makeWriteBackService() const {
  return WriteBackService(apiClient_, mirror_.database, S3Uploader(process_->services().urlSession));
}

}  // namespace orvane::extension

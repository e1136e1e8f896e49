/*
 * Declares one registration function per area of the API, each adding its routes to the shared
 * Router. The shown route files capture the model by reference in their handlers, so the model
 * must outlive the router. The upload-related areas also receive the UploadURLs, and file records
 * receive the DownloadURLs along with a model they may only read.
 */
#pragma once

// Each area of the API adds its routes from its own file.

#include "testing/fakeservice/DownloadURLs.h"
#include "testing/fakeservice/Router.h"
#include "testing/fakeservice/ServiceModel.h"
#include "testing/fakeservice/UploadURLs.h"

namespace orvane::testing {

void addAuthRoutes(Router& router, ServiceModel& model);
void addAuthorizePage(Router& router, ServiceModel& model);
void addQuivelRoutes(Router& router, ServiceModel& model);
void addContentRoutes(Router& router, ServiceModel& model);
void addSyncRoutes(Router& router, ServiceModel& model);
void addUploadRoutes(Router& router, ServiceModel& model, const UploadURLs& urls);
void addVersionRoutes(Router& router, ServiceModel& model, const UploadURLs& urls);
void addContentWriteRoutes(Router& router, ServiceModel& model);
void addTransferRoutes(Router& router, ServiceModel& model);
void addTransferUploadRoutes(Router& router, ServiceModel& model, const UploadURLs& urls);
void addTransferHistoryRoutes(Router& router, ServiceModel& model);
void addFileRecordRoutes(Router& router, const ServiceModel& model, const DownloadURLs& urls);

}  // namespace orvane::testing

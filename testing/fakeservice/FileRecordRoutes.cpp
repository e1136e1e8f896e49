// One file's record, as the client looks it up before a download or a thumbnail: with "intent"
// "hydration" it carries signed addresses of the active version's bytes, with "intent"
// "thumbnail" the address of its thumbnail once there is one.

#include "testing/fakeservice/DownloadURLs.h"
#include "testing/fakeservice/QueryParameters.h"
#include "testing/fakeservice/QuivelScope.h"
#include "testing/fakeservice/RequestTargets.h"
#include "testing/fakeservice/Routes.h"
#include "testing/fakeservice/WriteAnswers.h"

namespace orvane::testing {
namespace {

// Everything the answer needs is copied out inside one withState call, so signing happens
// afterwards on a consistent snapshot.
struct Lookup {
  FileDTO record;
  bool hasThumbnail = false;
  bool giveDownloadUrl = true;
  bool giveUrl = true;
  bool withoutData = false;
  std::chrono::seconds lifetime{0};
};

ServiceResponse fileRecord(const ServiceModel& model, const DownloadURLs& urls, const RecordedRequest& request,
                           const std::string& fileId) {
  const std::string quivelId = requireQuivelScope(model, request);
  Lookup lookup = model.withState([&](const ServiceState& state) {
    auto quivel = state.content.quivels.find(quivelId);
    // A quivel the content does not hold answers 404 as if only the file were missing.
    if (quivel == state.content.quivels.end()) throw RouteError(404, "File not found");
    const DownloadState& downloads = state.downloads;
    // hasThumbnail is false while thumbnail URLs are withheld, so a thumbnail lookup then returns
    // the record without thumbnailUrl.
    return Lookup{targets::requireFile(quivel->second, fileId),
                  downloads.thumbnails.contains(fileId) && !downloads.withholdThumbnailUrl,
                  downloads.giveDownloadUrl, downloads.giveUrl, downloads.recordWithoutData, downloads.urlLifetime};
  });
  // A bare empty object, not wrapped by dataResponse, and it goes out before the intent is looked
  // at.
  if (lookup.withoutData) return jsonResponse(200, json::Value::object());

  FileDTO& record = lookup.record;
  const std::optional<std::string> intent = query::value(request, "intent");
  if (intent == "hydration") {
    // A file with no active version signs version id "", which downloads resolve to the bytes
    // uploaded for the file itself.
    const DownloadTarget target{DownloadTarget::Kind::content, record.id, record.activeVersionId.value_or("")};
    // The same target is signed twice, as "attachment" for downloadUrl and "inline" for url;
    // setHydrationAddresses can leave out either.
    if (lookup.giveDownloadUrl) record.downloadUrl = urls.url(target, "attachment", lookup.lifetime);
    if (lookup.giveUrl) record.url = urls.url(target, "inline", lookup.lifetime);
  } else if (intent == "thumbnail" && lookup.hasThumbnail) {
    // Any other intent, or none, returns the plain record.
    record.thumbnailUrl = urls.url({DownloadTarget::Kind::thumbnail, record.id, ""}, "", lookup.lifetime);
  }
  return dataResponse(200, json::encode(record));
}

}  // namespace

void addFileRecordRoutes(Router& router, const ServiceModel& model, const DownloadURLs& urls) {
  // The handler captures model and urls by reference, so both must outlive the router.
  router.addPattern("GET", "files/:id", [&model, &urls](const RecordedRequest& r, const PathParameters& p) {
    return fileRecord(model, urls, r, p.at("id"));
  });
}

}  // namespace orvane::testing

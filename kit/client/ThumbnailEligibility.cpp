/*
 * Decides from a file extension alone whether a thumbnail may be requested. It uses two fixed
 * lists, each built once per process: a set of camera-raw extensions and a table of image,
 * audiovisual and PDF extensions. The extension is lowercased before lookup, so "JPG" and "jpg"
 * give the same answer.
 */
#include "kit/client/ThumbnailEligibility.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/text/UnicodeText.h"

namespace orvane::ThumbnailEligibility {
namespace {

enum class ContentKind { image, audiovisual, pdf };

const std::unordered_set<std::string>& cameraRawExtensions() {
  static const std::unordered_set<std::string> set{"nef", "cr2", "arw", "dng", "orf", "raf", "rw2",
                                                   "srw", "cr3", "pef", "iiq", "3fr", "gpr"};
  return set;
}

// A fixed table in place of a machine's MIME database, so every machine gives the same answer.
const std::unordered_map<std::string, ContentKind>& contentKinds() {
  // Built by the lambda on the first call. C++ makes that initialization thread-safe, and later
  // calls return the same table.
  static const std::unordered_map<std::string, ContentKind> table = [] {
    std::unordered_map<std::string, ContentKind> t;
    for (const char* e : {"jpg", "jpeg", "jpe", "jfif", "png", "gif", "bmp", "tif", "tiff", "heic", "heif", "webp",
                          "avif", "ico", "icns", "svg", "psd", "tga", "exr", "hdr", "jp2", "j2k", "jxl", "pict",
                          "pct", "pbm", "pgm", "ppm", "pnm", "xbm", "dds", "ktx", "astc", "eps"}) {
      t.emplace(e, ContentKind::image);
    }
    for (const char* e : {"mov", "mp4", "m4v", "avi", "mkv", "webm", "mpg", "mpeg", "m2v", "mts", "m2ts", "3gp",
                          "3g2", "wmv", "flv", "ogv", "mp3", "m4a", "m4b", "m4p", "aac", "wav", "aif", "aiff",
                          "aifc", "caf", "flac", "ogg", "oga", "opus", "amr", "ac3", "mid", "midi", "wma"}) {
      t.emplace(e, ContentKind::audiovisual);
    }
    t.emplace("pdf", ContentKind::pdf);
    return t;
  }();
  return table;
}

}  // namespace

bool isThumbnailable(std::optional<std::string_view> extension) {
  // A file with no extension at all is never eligible.
  if (!extension) return false;
  std::string lower = text::lowercased(*extension);
  if (lower.empty()) return false;
  // For example, "NEF" lowercases to "nef" and is found in this set. "docx" is in neither list, so
  // it gives false.
  if (cameraRawExtensions().contains(lower)) return true;
  // Every kind in the table (image, audiovisual content, PDF) is eligible.
  return contentKinds().contains(lower);
}

}  // namespace orvane::ThumbnailEligibility

#pragma once

// The file manager's items. OrvaneItem shows one mirrored row (workspace, folder or file) under
// the name the caller chose (the enumerator's disambiguated name, or the row's stored one);
// RootItem stands for a domain's top folder. Both are immutable snapshots: every property is
// computed from what they were built with, on each read, from any thread.

#include <memory>
#include <string>
#include <string_view>

#include "kit/sync/SyncItem.h"
#include "platform/fileprovider/Item.h"
#include "platform/url/URL.h"

namespace orvane::extension {

// The decoration of an item with an open version conflict.
inline constexpr std::string_view conflictDecoration = "app.orvane.desktop.fileprovider.conflict";

// The UTF-8 bytes of a text, without terminator: both halves of item versions, and sync anchors.
fileprovider::Bytes utf8Data(std::string_view text);

class OrvaneItem final : public fileprovider::Item {
 public:
  // webBaseURL: the environment's web address, which canvas placeholders link to (their size is
  // the placeholder's).
  OrvaneItem(SyncItem syncItem, std::string finderName, std::shared_ptr<const url::URL> webBaseURL);

  const SyncItem& syncItem() const { return syncItem_; }

  fileprovider::ItemIdentifier itemIdentifier() const override { return syncItem_.id; }
  fileprovider::ItemIdentifier parentItemIdentifier() const override;
  std::string filename() const override { return finderName_; }
  std::optional<fileprovider::ContentType> contentType() const override;
  std::optional<double> documentSize() const override;
  fileprovider::ItemVersion itemVersion() const override;
  fileprovider::ItemCapabilities capabilities() const override;
  fileprovider::ContentPolicy contentPolicy() const override { return fileprovider::ContentPolicy::downloadLazily; }
  std::optional<std::vector<std::string>> decorations() const override;

 private:
  const SyncItem syncItem_;
  const std::string finderName_;
  const std::shared_ptr<const url::URL> webBaseURL_;  // shared by every item of a listing
};

class RootItem final : public fileprovider::Item {
 public:
  explicit RootItem(std::string domain) : domain_(std::move(domain)) {}

  fileprovider::ItemIdentifier itemIdentifier() const override {
    return fileprovider::ItemIdentifier(fileprovider::rootContainer);
  }
  fileprovider::ItemIdentifier parentItemIdentifier() const override {
    return fileprovider::ItemIdentifier(fileprovider::rootContainer);
  }
  std::string filename() const override { return domain_; }
  std::optional<fileprovider::ContentType> contentType() const override {
    return fileprovider::ContentType::folder();
  }
  fileprovider::ItemVersion itemVersion() const override { return {utf8Data("root"), utf8Data("root")}; }
  // Listing only: workspaces are never created, renamed or removed from the file manager.
  fileprovider::ItemCapabilities capabilities() const override {
    return fileprovider::capability::allowsContentEnumerating;
  }

 private:
  const std::string domain_;
};

}  // namespace orvane::extension

#pragma once

// Route netlink messages: a builder for requests, and walks over received messages and their
// attributes that stop at the first malformed length instead of reading past the buffer.
// Every read copies out of the buffer, so no alignment is assumed.

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvane::network {

// One request: the header, the family's fixed part (ifinfomsg, rtmsg ...), then attributes.
class NetlinkRequest {
 public:
  template <class Fixed>
  NetlinkRequest(uint16_t type, uint16_t flags, const Fixed& fixed) {
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    append(&header, sizeof header);
    append(&fixed, sizeof fixed);
  }

  template <class Value>
  NetlinkRequest& attribute(uint16_t type, const Value& value) {
    rtattr attr{};
    attr.rta_type = type;
    attr.rta_len = static_cast<uint16_t>(RTA_LENGTH(sizeof value));
    append(&attr, sizeof attr);
    append(&value, sizeof value);
    return *this;
  }

  // The whole message with its length filled in; sequence number and port are the sender's.
  std::vector<char> bytes() const {
    std::vector<char> out = bytes_;
    const auto length = static_cast<uint32_t>(out.size());
    std::memcpy(out.data() + offsetof(nlmsghdr, nlmsg_len), &length, sizeof length);
    return out;
  }

 private:
  void append(const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    bytes_.resize(NLMSG_ALIGN(bytes_.size()), 0);
  }

  std::vector<char> bytes_;
};

// Calls f(header, payload, payloadSize) for each whole message of a received datagram.
template <class F>
void forEachMessage(const char* data, size_t size, F&& f) {
  size_t offset = 0;
  while (size - offset >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, data + offset, sizeof header);
    if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > size - offset) return;
    f(header, data + offset + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
    const size_t next = NLMSG_ALIGN(header.nlmsg_len);
    if (next >= size - offset) return;
    offset += next;
  }
}

// Calls f(type, value, valueSize) for each attribute in data.
template <class F>
void forEachAttribute(const char* data, size_t size, F&& f) {
  size_t offset = 0;
  while (size - offset >= sizeof(rtattr)) {
    rtattr attr;
    std::memcpy(&attr, data + offset, sizeof attr);
    if (attr.rta_len < RTA_LENGTH(0) || attr.rta_len > size - offset) return;
    f(attr.rta_type, data + offset + RTA_LENGTH(0), attr.rta_len - RTA_LENGTH(0));
    const size_t next = RTA_ALIGN(attr.rta_len);
    if (next >= size - offset) return;
    offset += next;
  }
}

// The fixed part at the start of a payload, or false when the payload is too short.
template <class Fixed>
bool readFixed(const char* payload, size_t size, Fixed& out) {
  if (size < sizeof out) return false;
  std::memcpy(&out, payload, sizeof out);
  return true;
}

}  // namespace orvane::network

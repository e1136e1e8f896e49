#pragma once

// Changes links and default routes of the current network namespace over route netlink, so a
// test needs no command-line tools. Needs CAP_NET_ADMIN; throws PathMonitorError refused.

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include "platform/network/NetlinkMessage.h"
#include "platform/network/NetlinkSocket.h"

namespace orvane::network::test {

inline void setLinkUp(NetlinkSocket& socket, int index, bool up) {
  ifinfomsg link{};
  link.ifi_family = AF_UNSPEC;
  link.ifi_index = index;
  link.ifi_flags = up ? IFF_UP : 0;
  link.ifi_change = IFF_UP;
  socket.transact(NetlinkRequest(RTM_NEWLINK, 0, link).bytes(), [](auto&&...) {});
}

// A default route straight out of the interface, without a gateway, in the main table.
inline void changeDefaultRoute(NetlinkSocket& socket, uint16_t type, uint8_t family, int index) {
  rtmsg route{};
  route.rtm_family = family;
  route.rtm_table = RT_TABLE_MAIN;
  route.rtm_protocol = RTPROT_BOOT;
  route.rtm_scope = family == AF_INET ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
  route.rtm_type = RTN_UNICAST;
  const uint16_t flags = type == RTM_NEWROUTE ? NLM_F_CREATE | NLM_F_EXCL : 0;
  socket.transact(NetlinkRequest(type, flags, route).attribute(RTA_OIF, index).bytes(), [](auto&&...) {});
}

inline void addDefaultRoute(NetlinkSocket& socket, uint8_t family, int index) {
  changeDefaultRoute(socket, RTM_NEWROUTE, family, index);
}

inline void deleteDefaultRoute(NetlinkSocket& socket, uint8_t family, int index) {
  changeDefaultRoute(socket, RTM_DELROUTE, family, index);
}

}  // namespace orvane::network::test

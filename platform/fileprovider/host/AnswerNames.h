#pragma once

// The name the mount shows for an item an answer of the extension brings (a fetch, a creation, a
// modification). Answers carry the service's name as it is, while the enumerations the mount is
// built from carry the names the file manager shows: a "/" drawn as U+2215 DIVISION SLASH, and a
// sibling that shares a name numbered "name (2).ext". So an answer never renames what the mount
// shows by itself: the shown name stays while it is a shown form of the answer's name, and a new
// name is numbered past the siblings that hold it. Pure; any thread.

#include <functional>
#include <string>
#include <string_view>

namespace orvane::fileprovider::host {

// The name made one path component: "/" becomes U+2215, NUL becomes U+2400 SYMBOL FOR NULL.
std::string shownComponent(std::string_view serviceName);

// name with " (n)" before its last extension ("a.txt" -> "a (2).txt"; ".env" -> ".env (2)").
std::string numberedName(std::string_view name, int n);

// Whether shown is base itself or base numbered.
bool isShownFormOf(std::string_view shown, std::string_view base);

// The name to show for an answer's serviceName: current when it is a shown form of it, else the
// first of shownComponent(serviceName), its " (2)", " (3)" ... that taken() refuses.
std::string answeredName(std::string_view serviceName, std::string_view current,
                         const std::function<bool(const std::string&)>& taken);

}  // namespace orvane::fileprovider::host

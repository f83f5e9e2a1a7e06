#pragma once

namespace vesper::bridge {

// The messages that pass between the browser extension, the bridge and the application. Each is one JSON object
// with a "type"; the bridge relays the extension's messages and the application's commands unchanged.

/// The name under which browsers find the native-messaging host.
inline constexpr char kNativeMessagingHostName[] = "com.vesper.app.bridge";

/// Bridge to application, first on a connection: {"type":"hello","browserPid":int,"browserExecutable":text}.
inline constexpr char kHelloType[] = "hello";
/// Extension to application: {"type":"focusedURL","browser":"chromium"|"firefox","windowFocused":bool,
/// "tabId":int,"url":text}; "tabId" and "url" are left out when the focused window has no tab or no URL.
inline constexpr char kFocusedURLType[] = "focusedURL";
/// Application to extension: report the focused tab now, {"type":"getFocusedURL"}.
inline constexpr char kGetFocusedURLType[] = "getFocusedURL";
/// Application to extension: {"type":"setURL","requestId":int,"tabId":int,"url":text}.
inline constexpr char kSetURLType[] = "setURL";
/// Extension to application, the answer to setURL: {"type":"setURLResult","requestId":int,"ok":bool,"error":text}.
inline constexpr char kSetURLResultType[] = "setURLResult";

} // namespace vesper::bridge

// One WebSocket connection of a native client (Boost.Beast, TLS by OpenSSL for wss://), driven
// by whoever pumps it: nothing runs between calls, there is no thread. Carries messages as bytes;
// websocket_link.h makes a MessageLink of it.
//
// The wire, as the services speak it (docs/architecture.md, "WebSocket"): binary messages, one
// encoded message each; an empty binary message is a heartbeat, sent after `kHeartbeat` without
// sending anything; the connection counts as lost when nothing (heartbeats included) has arrived
// for the disconnect time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duelrun::link {

struct WebSocketLinkOptions {
  // Certificates to trust for wss:// (PEM); empty: the system's.
  std::string ca_file;
};

struct WebSocketUrl {
  bool tls = false;
  std::string host;  // without IPv6 brackets
  int port = 0;
  std::string path;  // "/..." with its query, if any
};

// ws://HOST[:PORT]/PATH or wss://...; nothing for anything else.
std::optional<WebSocketUrl> parse_websocket_url(std::string_view url);
// An endpoint as the services name it, made absolute: a path ("/ws/room/0") is taken on the
// origin of `base` (http://H:P gives ws://H:P, https:// gives wss://), a ws:// or wss:// URL
// stays as it is. Empty when neither.
std::string resolve_websocket_endpoint(std::string_view endpoint, std::string_view base);

class WebSocketConnection {
 public:
  enum class State { Connecting, Open, Lost };
  static constexpr std::chrono::milliseconds kHeartbeat{500};

  // Starts connecting at once; a bad URL reads as Lost.
  WebSocketConnection(const std::string& url, const WebSocketLinkOptions& options, std::int32_t timeout_ms);
  ~WebSocketConnection();
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  // Queued until open. With a `stream_key`, a message of the same key still waiting is replaced.
  void send(std::string bytes, std::optional<std::uint64_t> stream_key);
  // Moves what the network allows without waiting: connecting, writing, reading, heartbeats.
  void poll();
  // Appends the messages that arrived, in order.
  void receive(std::vector<std::string>& out);
  State state() const;
  // Lost after this long without hearing anything; also the time connecting may take.
  void set_timeout(std::int32_t ms);
  // Writes what is queued and a close, waiting a moment at most; nothing arrives afterwards.
  void close();

  struct Impl;  // defined where it is implemented

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace duelrun::link

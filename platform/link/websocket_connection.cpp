// The native WebSocket connection: an Asio context of its own that only poll() (and close()) run,
// over plain TCP or TLS. Every step is asynchronous, so poll() never waits.
#include "platform/link/websocket_connection.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <utility>  // before Asio: 1.74's awaitable.hpp uses std::exchange without including it

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace duelrun::link {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

std::optional<WebSocketUrl> parse_websocket_url(std::string_view url) {
  WebSocketUrl out;
  if (url.rfind("wss://", 0) == 0) {
    out.tls = true;
    url.remove_prefix(6);
  } else if (url.rfind("ws://", 0) == 0) {
    url.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  const auto slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(authority.substr(1, close - 1));
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    // The first colon splits host from port, so IPv6 needs brackets: "fe80::1" leaves the port
    // text ":1", which from_chars rejects below.
    const auto colon = authority.find(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (out.host.empty()) return std::nullopt;
  out.port = out.tls ? 443 : 80;
  if (!port.empty()) {
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
    // The check on `end` refuses trailing characters such as "80x", and the range check refuses 0
    // and negative numbers, which from_chars reads without an error.
    if (ec != std::errc() || end != port.data() + port.size() || out.port < 1 || out.port > 65535) return std::nullopt;
  }
  return out;
}

std::string resolve_websocket_endpoint(std::string_view endpoint, std::string_view base) {
  if (endpoint.rfind("ws://", 0) == 0 || endpoint.rfind("wss://", 0) == 0) return std::string(endpoint);
  if (endpoint.empty() || endpoint.front() != '/') return {};
  std::string scheme;
  if (base.rfind("https://", 0) == 0) {
    scheme = "wss://";
    base.remove_prefix(8);
  } else if (base.rfind("http://", 0) == 0) {
    scheme = "ws://";
    base.remove_prefix(7);
  } else {
    return {};
  }
  return scheme + std::string(base.substr(0, base.find('/'))) + std::string(endpoint);
}

// What the connection does, whatever carries it.
struct WebSocketConnection::Impl {
  struct Outgoing {
    std::string bytes;
    // Set for records that a newer one may replace while they wait; a message without a key keeps
    // its own place in the queue.
    std::optional<std::uint64_t> key;
  };

  virtual ~Impl() = default;
  virtual void start(const tcp::resolver::results_type& where) = 0;
  virtual void write_front() = 0;
  virtual void read() = 0;
  virtual void close_frame() = 0;
  virtual void cut() = 0;

  std::shared_ptr<void> keep;  // the TLS context, which must outlive the stream
  // Declared before the resolver, which is built on it; the stream in the derived class is
  // likewise built after it and destroyed before it.
  asio::io_context io{1};
  tcp::resolver resolver{io};
  WebSocketUrl url;
  State state = State::Connecting;
  std::deque<Outgoing> out;
  // While `writing` is set, the front of `out` belongs to the running write and must be neither
  // changed nor removed.
  bool writing = false, closing = false, closed_frame_done = false;
  std::vector<std::string> inbox;
  beast::flat_buffer in;
  std::chrono::milliseconds timeout{10000};
  Clock::time_point started = Clock::now(), last_heard = Clock::now(), last_sent = Clock::now();

  // Does its work once. The state changes before the socket is cut, so handlers that complete with
  // an error afterwards find the connection already lost.
  void lose() {
    if (state == State::Lost) return;
    state = State::Lost;
    cut();
  }
  // Restarts both clocks, so that time spent connecting does not count as silence, then starts the
  // read loop and the first queued write.
  void opened() {
    state = State::Open;
    last_heard = last_sent = Clock::now();
    read();
    write_next();
  }
  // Starts at most one write, because a Beast stream allows a single async_write at a time;
  // wrote() calls this again for the next one.
  void write_next() {
    if (state != State::Open || writing || out.empty()) return;
    writing = true;
    last_sent = Clock::now();
    write_front();
  }
  void wrote(error_code ec) {
    writing = false;
    // The finished write has let go of these bytes, so they can be freed only now.
    if (!out.empty()) out.pop_front();
    if (ec) return lose();
    write_next();
  }
  void heard(error_code ec) {
    if (ec) return lose();
    last_heard = Clock::now();
    // An empty message is a heartbeat: it refreshes last_heard above but is not handed to the
    // receiver.
    if (in.size() > 0) inbox.push_back(beast::buffers_to_string(in.data()));
    in.consume(in.size());
    // Each read starts the next, so exactly one is pending while the connection is open.
    read();
  }
};

namespace {

template <class Stream>
struct Over final : WebSocketConnection::Impl {
  template <class... Args>
  explicit Over(Args&&... args) : ws(io, std::forward<Args>(args)...) {}

  // Runs before the handshake, which takes its time limit from here. Beast's idle time-out and
  // pings are off because poll() judges silence and sends heartbeats itself.
  void configure() {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = timeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);
    ws.binary(true);
    ws.auto_fragment(false);
    // A larger message makes the read fail, and with it the connection.
    ws.read_message_max(1024 * 1024);
  }
  // Puts back the brackets that parsing removed: host "::1" with port 9000 becomes "[::1]:9000".
  std::string host_field() const {
    const bool v6 = url.host.find(':') != std::string::npos;
    return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
  }
  void start(const tcp::resolver::results_type& where) override {
    configure();
    beast::get_lowest_layer(ws).async_connect(where, [this](error_code ec, const tcp::endpoint&) {
      if (ec) return lose();
      // Sends small messages at once instead of letting TCP gather them. A failure here is
      // ignored.
      beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ec);
      if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
        // The server name and the host name check must both be in place before the TLS handshake
        // starts; the check ties the certificate to the host in the URL.
        SSL_set_tlsext_host_name(ws.next_layer().native_handle(), url.host.c_str());
        ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(url.host));
        ws.next_layer().async_handshake(asio::ssl::stream_base::client, [this](error_code tls) {
          if (tls) return lose();
          upgrade();
        });
      } else {
        upgrade();
      }
    });
  }
  void upgrade() {
    ws.async_handshake(host_field(), url.path, [this](error_code ec) {
      if (ec) return lose();
      opened();
    });
  }
  // The buffer points into the queue's front element. Appending to a deque leaves references to
  // its elements valid, so send() may add messages during the write.
  void write_front() override {
    ws.async_write(asio::buffer(out.front().bytes), [this](error_code ec, std::size_t) { wrote(ec); });
  }
  void read() override {
    ws.async_read(in, [this](error_code ec, std::size_t) {
      if (state == WebSocketConnection::State::Lost) return;
      // The protocol is binary only, so a text message ends the connection like a read error.
      if (!ws.got_binary()) ec = websocket::error::bad_opcode;
      heard(ec);
    });
  }
  void close_frame() override {
    // The flag is set on failure too, so close() stops waiting either way.
    ws.async_close(websocket::close_code::normal, [this](error_code) { closed_frame_done = true; });
  }
  void cut() override {
    error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  websocket::stream<Stream> ws;
};

}  // namespace

WebSocketConnection::WebSocketConnection(const std::string& url, const WebSocketLinkOptions& options,
                                         std::int32_t timeout_ms) {
  const auto parsed = parse_websocket_url(url);
  if (parsed && parsed->tls) {
    auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    error_code ec;
    if (options.ca_file.empty()) tls->set_default_verify_paths(ec);
    else tls->load_verify_file(options.ca_file, ec);
    tls->set_verify_mode(asio::ssl::verify_peer);
    impl_ = std::make_unique<Over<beast::ssl_stream<beast::tcp_stream>>>(*tls);
    impl_->keep = tls;
    // If the certificates could not be loaded, the connection is lost before any lookup starts.
    if (ec) impl_->state = State::Lost;
  } else {
    // A bad URL gets an Impl as well, so the other methods can use impl_ without a null check.
    impl_ = std::make_unique<Over<beast::tcp_stream>>();
  }
  if (!parsed) {
    impl_->state = State::Lost;
    return;
  }
  impl_->url = *parsed;
  set_timeout(timeout_ms);
  if (impl_->state == State::Lost) return;
  // The handler holds a plain pointer, so Impl must stay alive while handlers can run; the
  // destructor drains them before the member is released.
  Impl* impl = impl_.get();
  impl_->resolver.async_resolve(parsed->host, std::to_string(parsed->port),
                                [impl](error_code ec, const tcp::resolver::results_type& where) {
                                  if (ec || impl->state == State::Lost) return impl->lose();
                                  impl->start(where);
                                });
}

WebSocketConnection::~WebSocketConnection() {
  impl_->resolver.cancel();
  impl_->lose();
  // Handlers still queued run against the lost connection and do nothing.
  impl_->io.restart();
  impl_->io.poll();
}

void WebSocketConnection::send(std::string bytes, std::optional<std::uint64_t> stream_key) {
  Impl& i = *impl_;
  if (i.state == State::Lost || i.closing) return;
  if (stream_key) {
    // Skips the message being written. With two records of key 7 queued and the first on its way
    // out, a third replaces the second and takes its place in the queue.
    const auto first = i.out.begin() + (i.writing ? 1 : 0);
    const auto same = std::find_if(first, i.out.end(), [&](const Impl::Outgoing& o) { return o.key == stream_key; });
    if (same != i.out.end()) {
      same->bytes = std::move(bytes);
      return;
    }
  }
  i.out.push_back({std::move(bytes), stream_key});
  i.write_next();
}

void WebSocketConnection::poll() {
  Impl& i = *impl_;
  if (i.state == State::Lost) return;
  // A context that has run out of work stops, and poll() would then run nothing without this.
  i.io.restart();
  i.io.poll();
  const auto now = Clock::now();
  if (i.state == State::Connecting && now - i.started > i.timeout) i.lose();
  if (i.state != State::Open) return;
  if (now - i.last_heard > i.timeout) return i.lose();
  // Heartbeats go out only when nothing else is waiting, counted from the start of the last write.
  if (!i.writing && i.out.empty() && now - i.last_sent >= kHeartbeat) {
    i.out.push_back({std::string(), std::nullopt});
    i.write_next();
  }
}

void WebSocketConnection::receive(std::vector<std::string>& out) {
  // Polling first picks up what has just arrived. Messages read before a loss are still handed
  // over, since a loss leaves the inbox alone.
  poll();
  for (auto& m : impl_->inbox) out.push_back(std::move(m));
  impl_->inbox.clear();
}

WebSocketConnection::State WebSocketConnection::state() const { return impl_->state; }

// At least 1 ms. A change applies to poll()'s checks at once, but the handshake limit is the one
// stored when configure() ran.
void WebSocketConnection::set_timeout(std::int32_t ms) { impl_->timeout = std::chrono::milliseconds(std::max(ms, 1)); }

void WebSocketConnection::close() {
  Impl& i = *impl_;
  if (i.state == State::Open && !i.closing) {
    // From here send() drops new messages, so the queue can only shrink.
    i.closing = true;
    // A moment for what is queued, then the close frame; whatever is left then is cut.
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    i.io.restart();
    while (i.state == State::Open && (i.writing || !i.out.empty()) && Clock::now() < until) i.io.run_one_until(until);
    // If a write is still running at the deadline, no close frame is sent and the socket is simply
    // cut.
    if (i.state == State::Open && !i.writing) {
      i.close_frame();
      while (i.state == State::Open && !i.closed_frame_done && Clock::now() < until) i.io.run_one_until(until);
    }
  }
  i.lose();
  i.inbox.clear();
}

}  // namespace duelrun::link

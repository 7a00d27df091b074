// The HTTP server: an Asio acceptor and one small state machine per connection, parsing with
// Beast's incremental parser and answering through the backend routes.
//
// A connection goes Idle -> Headers -> Body -> Writing and back to Idle while it is kept alive;
// each phase has one deadline set when it begins, so a client that trickles bytes never moves
// it. A connection that ends with an error answer stops sending, then reads and drops what the
// client still sends for a moment (Draining) before it closes: closing at once would reset the
// connection and could destroy the answer before the client has read it.
//
// Draining (at shutdown): the acceptor closes, so the kernel refuses new connections; idle
// connections close; a connection with a request in flight answers it with "Connection: close"
// and closes after it. The I/O threads run on until the last connection is gone.
#include "server/daemon/backend_http_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>  // before Asio: 1.74's awaitable.hpp uses std::exchange without including it
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

#include "protocol/backend/backend_error.h"
#include "server/daemon/backend_routes.h"
#include "server/daemon/http_observer.h"

namespace duelrun::server {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 4096;
// After an error answer: how long, and how much, a connection keeps reading before it closes.
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;
// Pause before accepting again when the process is out of file descriptors.
constexpr std::chrono::milliseconds kAcceptBackoff{50};

std::string_view view(boost::beast::string_view s) { return {s.data(), s.size()}; }

// Keeps of a request only what the routes read: method, target, the ticket header, the body,
// and what the site answers by (accepted encodings, the ETag revalidated).
// Counts header fields, which the base class does not limit by number.
class RequestParser final : public http::basic_parser<true> {
 public:
  explicit RequestParser(const HttpServerOptions& options) : max_fields_(options.max_header_fields) {
    header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(options.max_header_bytes, UINT32_MAX)));
    body_limit(static_cast<std::uint64_t>(options.max_body_bytes));
    eager(true);
  }

  const std::string& method() const { return method_; }
  const std::string& target() const { return target_; }
  const std::string& authorization() const { return authorization_; }
  const std::string& accept_encoding() const { return accept_encoding_; }
  const std::string& if_none_match() const { return if_none_match_; }
  const std::string& body() const { return body_; }
  bool expects_continue() const { return expect_continue_; }
  // The fields of a WebSocket upgrade (empty when absent).
  bool wants_websocket() const { return boost::beast::iequals(upgrade_, "websocket"); }
  const std::string& host() const { return host_; }
  const std::string& origin() const { return origin_; }
  const std::string& forwarded_for() const { return forwarded_for_; }
  // The request a WebSocket stream answers: the fields its handshake reads.
  http::request<http::empty_body> upgrade_request() const {
    http::request<http::empty_body> out{http::verb::get, target_, 11};
    out.set(http::field::host, host_);
    out.set(http::field::upgrade, upgrade_);
    out.set(http::field::connection, connection_);
    out.set(http::field::sec_websocket_key, websocket_key_);
    out.set(http::field::sec_websocket_version, websocket_version_);
    if (!origin_.empty()) out.set(http::field::origin, origin_);
    return out;
  }

 private:
  void on_request_impl(http::verb, boost::beast::string_view method, boost::beast::string_view target, int,
                       error_code&) override {
    method_.assign(method.data(), method.size());
    target_.assign(target.data(), target.size());
  }
  void on_response_impl(int, boost::beast::string_view, int, error_code& ec) override {
    ec = http::error::bad_version;
  }
  void on_field_impl(http::field name, boost::beast::string_view name_text, boost::beast::string_view value,
                     error_code& ec) override {
    if (++fields_ > max_fields_) {
      ec = http::error::header_limit;
      return;
    }
    if (name == http::field::authorization && authorization_.empty()) authorization_.assign(value.data(), value.size());
    if (name == http::field::accept_encoding && accept_encoding_.empty()) accept_encoding_.assign(value.data(), value.size());
    if (name == http::field::if_none_match && if_none_match_.empty()) if_none_match_.assign(value.data(), value.size());
    keep_first(name, http::field::host, value, host_);
    keep_first(name, http::field::origin, value, origin_);
    keep_first(name, http::field::upgrade, value, upgrade_);
    keep_first(name, http::field::connection, value, connection_);
    keep_first(name, http::field::sec_websocket_key, value, websocket_key_);
    keep_first(name, http::field::sec_websocket_version, value, websocket_version_);
    // Proxies append: of several such fields, the last one holds the address the nearest wrote.
    if (boost::beast::iequals(name_text, "X-Forwarded-For")) forwarded_for_.assign(value.data(), value.size());
    if (name == http::field::expect && boost::beast::iequals(value, "100-continue")) expect_continue_ = true;
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    // The base class has already refused a length over the body limit.
    if (length) body_.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(boost::beast::string_view data, error_code&) override {
    body_.append(data.data(), data.size());
    return data.size();
  }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view data, error_code&) override {
    body_.append(data.data(), data.size());
    return data.size();
  }
  void on_finish_impl(error_code&) override {}

  static void keep_first(http::field name, http::field wanted, boost::beast::string_view value, std::string& into) {
    if (name == wanted && into.empty()) into.assign(value.data(), value.size());
  }

  std::size_t max_fields_;
  std::size_t fields_ = 0;
  std::string host_, origin_, upgrade_, connection_, websocket_key_, websocket_version_, forwarded_for_;
  std::string method_;
  std::string target_;
  std::string authorization_;
  std::string accept_encoding_;
  std::string if_none_match_;
  std::string body_;
  bool expect_continue_ = false;
};

// The answer to a request the parser refused with `ec`.
HttpReply refusal_for(error_code ec) {
  using backend::ErrorKind;
  if (ec == http::error::header_limit) {
    HttpReply reply = error_reply({ErrorKind::TooLarge, "Request headers too large"});
    reply.status = 431;
    return reply;
  }
  if (ec == http::error::body_limit) return error_reply({ErrorKind::TooLarge, "Request body too large"});
  return error_reply({ErrorKind::BadRequest, "Malformed HTTP request"});
}

std::string render(const HttpReply& reply, bool keep_alive, bool head) {
  const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(reply.status)));
  std::string out;
  out.reserve(128 + reply.body.size());
  out.append("HTTP/1.1 ").append(std::to_string(reply.status)).append(" ").append(view(reason));
  out.append("\r\nContent-Type: ").append(reply.content_type);
  for (const auto& [name, value] : reply.headers) out.append("\r\n").append(name).append(": ").append(value);
  out.append("\r\nContent-Length: ").append(std::to_string(reply.body.size()));
  // Stated either way, so that HTTP/1.0 clients asking for keep-alive know they have it.
  out.append(keep_alive ? "\r\nConnection: keep-alive" : "\r\nConnection: close");
  out.append("\r\n\r\n");
  if (!head) out.append(reply.body);
  return out;
}

class Connection;

// What the acceptor and every connection share. Outlives the I/O context, so connections that
// are destroyed with it can still sign out.
class Shared {
 public:
  Shared(HttpHandler handler, HttpServerOptions options)
      : handler_(std::move(handler)), options_(std::move(options)),
        live_(static_cast<std::size_t>(std::max(1, options_.worker_threads))) {}

  HttpReply answer(const HttpRequestView& request) { return handler_(request); }
  const HttpServerOptions& options() const { return options_; }
  HttpObserver* observer() const { return options_.observer; }

  // Every open connection, by I/O context; each set is touched only on its context's thread.
  std::unordered_set<Connection*>& live(std::size_t context) { return live_[context]; }
  std::atomic<int>& open_connections() { return open_; }
  bool draining() const { return draining_.load(std::memory_order_acquire); }
  void start_draining() { draining_.store(true, std::memory_order_release); }

  // Set before the server starts, read only afterwards.
  WebSocketRoutes& websocket_routes() { return websocket_routes_; }

  bool admit(const std::string& address) {
    if (is_trusted_proxy(options_.admission, address)) return true;  // every browser behind it comes from there
    std::lock_guard lock(mutex_);
    int& count = per_address_[address];
    if (count >= options_.max_connections_per_address) {
      if (count == 0) per_address_.erase(address);
      return false;
    }
    ++count;
    return true;
  }
  void leave(const std::string& address) {
    if (is_trusted_proxy(options_.admission, address)) return;
    std::lock_guard lock(mutex_);
    const auto it = per_address_.find(address);
    if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
  }
  void log(std::string_view line) const {
    if (options_.log) options_.log(line);
  }

 private:
  HttpHandler handler_;
  const HttpServerOptions options_;
  WebSocketRoutes websocket_routes_;
  std::mutex mutex_;
  std::unordered_map<std::string, int> per_address_;
  std::vector<std::unordered_set<Connection*>> live_;
  std::atomic<int> open_{0};
  std::atomic<bool> draining_{false};
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Shared& shared, tcp::socket socket, std::string address, std::size_t context)
      : shared_(shared),
        options_(shared.options()),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        buffer_(options_.max_header_bytes + kReadChunk),
        address_(std::move(address)),
        context_(context) {
    shared_.open_connections().fetch_add(1);
    if (auto* observer = shared_.observer()) observer->connection_opened();
  }
  ~Connection() {
    if (registered_) shared_.live(context_).erase(this);
    shared_.leave(address_);
    if (auto* observer = shared_.observer()) observer->connection_closed();
    shared_.open_connections().fetch_sub(1);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start() {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
      self->shared_.live(self->context_).insert(self.get());
      self->registered_ = true;
      if (self->shared_.draining()) {
        self->close();
        return;
      }
      self->wait_for_request();
    });
  }

  // On the connection's own thread, at the start of a drain.
  void close_if_idle() {
    if (phase_ == Phase::Idle) close();
  }

 private:
  enum class Phase { Idle, Headers, Body, Writing, Draining, Closed };

  void arm(Phase phase, SteadyClock::duration timeout) {
    phase_ = phase;
    timer_.expires_after(timeout);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      // A wait cancelled by a later arm() can also arrive with success after re-arming.
      if (ec || self->timer_.expiry() > SteadyClock::now()) return;
      self->close();
    });
  }

  void wait_for_request() {
    parser_.reset();
    if (shared_.draining()) {
      close();
      return;
    }
    if (buffer_.size() > 0) {  // a pipelined request is already here
      start_request();
      return;
    }
    // An idle connection holds no buffers: it waits for readability, not for data.
    buffer_.shrink_to_fit();
    arm(Phase::Idle, std::chrono::seconds(options_.keep_alive_seconds));
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      if (self->phase_ != Phase::Idle) return;
      if (ec) {
        self->close();
        return;
      }
      self->read();
    });
  }

  void read() {
    const std::size_t room = std::min(kReadChunk, buffer_.max_size() - buffer_.size());
    socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->on_read(ec, n);
    });
  }

  void on_read(error_code ec, std::size_t n) {
    if (phase_ == Phase::Closed) return;
    if (ec) {  // end of stream or a reset: a request not yet whole is dropped
      close();
      return;
    }
    buffer_.commit(n);
    if (phase_ == Phase::Draining) {
      drained_ += buffer_.size();
      buffer_.consume(buffer_.size());
      if (drained_ > kDrainBytes) {
        close();
      } else {
        read();
      }
      return;
    }
    if (phase_ == Phase::Idle) {
      start_request();
    } else {
      parse();
    }
  }

  void start_request() {
    started_ = SteadyClock::now();
    parser_.emplace(options_);
    arm(Phase::Headers, options_.header_timeout);
    parse();
  }

  void parse() {
    while (buffer_.size() > 0) {
      error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec && ec != http::error::need_more) {
        refuse(ec);
        return;
      }
      if (phase_ == Phase::Headers && parser_->is_header_done()) {
        arm(Phase::Body, options_.body_timeout);
        if (parser_->expects_continue() && !parser_->is_done()) {
          send_continue();
          return;
        }
      }
      if (parser_->is_done()) {
        respond();
        return;
      }
      if (ec || used == 0) break;
    }
    if (buffer_.size() >= buffer_.max_size()) {  // cannot happen while the header limit is below it
      refuse(http::error::header_limit);
      return;
    }
    read();
  }

  void send_continue() {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        if (self->phase_ == Phase::Closed) return;
                        if (ec) {
                          self->close();
                          return;
                        }
                        self->parse();
                      });
  }

  void respond() {
    if (parser_->wants_websocket()) {
      upgrade();
      return;
    }
    const HttpRequestView request{parser_->method(),          parser_->target(),          parser_->authorization(),
                                  parser_->body(),            parser_->accept_encoding(), parser_->if_none_match()};
    const HttpReply reply = shared_.answer(request);
    send(reply, parser_->keep_alive(), parser_->method() == "HEAD");
  }

  // A WebSocket upgrade goes to its shard with the socket, or is refused here with an answer.
  void upgrade() {
    using backend::ErrorKind;
    const std::string_view target = parser_->target();
    const auto route = shared_.websocket_routes().find(target.substr(0, target.find('?')));
    const auto refuse_with = [this](int status, ErrorKind kind, std::string text) {
      HttpReply reply = error_reply({kind, std::move(text)});
      reply.status = status;
      send(reply, false, false);
    };
    if (route == shared_.websocket_routes().end()) return refuse_with(404, ErrorKind::NotFound, "No WebSocket endpoint here");
    if (shared_.draining()) return refuse_with(503, ErrorKind::Unavailable, "The service is shutting down");
    if (parser_->method() != "GET" || buffer_.size() > 0)
      return refuse_with(400, ErrorKind::BadRequest, "Not a WebSocket upgrade");
    if (!origin_allowed(options_.admission, parser_->origin(), parser_->host()))
      return refuse_with(403, ErrorKind::Refused, "This origin may not connect");
    WebSocketUpgrade handed;
    handed.request = parser_->upgrade_request();
    handed.client_address = believed_client_address(options_.admission, address_, parser_->forwarded_for());
    handed.accepted = accepted_;
    error_code ec;
    handed.v6 = socket_.local_endpoint(ec).address().is_v6();
    if (auto* observer = shared_.observer()) report(*observer, HttpReply{101, "", ""});
    timer_.cancel();
    phase_ = Phase::Closed;
    handed.socket = OwnedSocket(socket_.release(ec));
    if (ec) return;
    route->second(std::move(handed));
  }

  void refuse(error_code ec) { send(refusal_for(ec), false, false); }

  void send(const HttpReply& reply, bool keep_alive, bool head) {
    keep_alive = keep_alive && !shared_.draining();
    out_ = render(reply, keep_alive, head);
    if (auto* observer = shared_.observer()) report(*observer, reply);
    parser_.reset();
    arm(Phase::Writing, options_.write_timeout);
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this(), keep_alive](error_code ec, std::size_t) {
      if (self->phase_ == Phase::Closed) return;
      std::string().swap(self->out_);
      if (ec) {
        self->close();
      } else if (keep_alive) {
        self->wait_for_request();
      } else {
        self->drain();
      }
    });
  }

  void report(HttpObserver& observer, const HttpReply& reply) {
    AnsweredRequest answered;
    answered.status = reply.status;
    answered.duration = SteadyClock::now() - started_;
    answered.client_address = address_;
    answered.answer_bytes = reply.body.size();
    if (parser_) {
      answered.method = parser_->method();
      const std::string_view target = parser_->target();
      answered.path = target.substr(0, target.find('?'));
      answered.body_bytes = parser_->body().size();
      const std::string& authorization = parser_->authorization();
      // A 401 says the ticket is not (or no longer) valid, whatever it named before.
      if (!authorization.empty() && reply.status != 401 && observer.wants_player_id()) {
        if (authorization != identified_authorization_) {
          identified_authorization_ = authorization;
          identified_player_ = observer.identify(authorization);
        }
        answered.player_id = identified_player_;
      }
    }
    observer.answered(answered);
  }

  void drain() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.consume(buffer_.size());
    drained_ = 0;
    arm(Phase::Draining, kDrainTime);
    read();
  }

  void close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
  }

  Shared& shared_;
  const HttpServerOptions& options_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::string out_;
  std::string address_;
  const std::size_t context_;
  bool registered_ = false;
  Phase phase_ = Phase::Idle;
  std::size_t drained_ = 0;
  SteadyClock::time_point started_ = SteadyClock::now();
  const SteadyClock::time_point accepted_ = SteadyClock::now();
  // The last Authorization header whose player was looked up, and that player.
  std::string identified_authorization_;
  std::string identified_player_;
};

bool out_of_descriptors(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

// One I/O context per thread, each connection on one of them for its whole life: a connection's
// steps never hop between threads, which on a busy core costs more than the work itself.
struct BackendHttpServer::Impl {
  Impl(HttpHandler handler, HttpServerOptions options)
      : shared(std::move(handler), std::move(options)), contexts(make_contexts(shared.options().worker_threads)),
        acceptor(*contexts.front()), backoff(*contexts.front()) {}

  static std::vector<std::unique_ptr<asio::io_context>> make_contexts(int count) {
    std::vector<std::unique_ptr<asio::io_context>> out;
    for (int i = 0; i < std::max(1, count); ++i) out.push_back(std::make_unique<asio::io_context>(1));
    return out;
  }

  void accept() {
    const std::size_t context = next_context++ % contexts.size();
    acceptor.async_accept(*contexts[context], [this, context](error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (out_of_descriptors(ec)) {
        if (!warned_descriptors) shared.log("out of file descriptors: new connections wait (raise ulimit -n)");
        warned_descriptors = true;
        backoff.expires_after(kAcceptBackoff);
        backoff.async_wait([this](error_code wait) {
          if (!wait) accept();
        });
        return;
      }
      if (!ec) admit(std::move(socket), context);
      if (acceptor.is_open()) accept();
    });
  }

  void admit(tcp::socket socket, std::size_t context) {
    error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec) return;
    // Without it each answer waits for the client's delayed ACK (~40 ms).
    socket.set_option(tcp::no_delay(true), ec);
    std::string address = remote.address().to_string();
    if (!shared.admit(address)) return;  // the socket closes as it goes out of scope
    std::make_shared<Connection>(shared, std::move(socket), std::move(address), context)->start();
  }

  Shared shared;  // first: connections still alive when the contexts go refer to it
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  tcp::acceptor acceptor;  // on the first context, like its back-off timer
  asio::steady_timer backoff;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::size_t next_context = 0;  // only the accept handler, one at a time, touches these two
  bool warned_descriptors = false;
};

BackendHttpServer::BackendHttpServer(backend::BackendCore& core, HttpServerOptions options)
    : BackendHttpServer([&core](const HttpRequestView& request) { return answer_backend_request(core, request); },
                        std::move(options)) {}

BackendHttpServer::BackendHttpServer(HttpHandler handler, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

BackendHttpServer::~BackendHttpServer() { stop(); }

int BackendHttpServer::bind(const std::string& host, int port) {
  const std::string where = host + ":" + std::to_string(port);
  error_code ec;
  tcp::resolver resolver(*impl_->contexts.front());
  const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || endpoints.empty()) throw std::runtime_error("cannot listen on " + where);
  auto& acceptor = impl_->acceptor;
  for (const auto& entry : endpoints) {
    acceptor.close(ec);
    acceptor.open(entry.endpoint().protocol(), ec);
    if (ec) continue;
    // Allows a quick restart on a port in TIME_WAIT; unlike SO_REUSEPORT, not a second listener.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (impl_->shared.options().reuse_port) {
      const int on = 1;
      if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) continue;
    }
    acceptor.bind(entry.endpoint(), ec);
    if (ec) continue;
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor.local_endpoint().port();
  }
  acceptor.close(ec);
  throw std::runtime_error("cannot listen on " + where);
}

void BackendHttpServer::serve_websocket(std::string path, WebSocketAcceptor acceptor) {
  impl_->shared.websocket_routes()[std::move(path)] = std::move(acceptor);
}

void BackendHttpServer::start() {
  if (!impl_->threads.empty()) return;
  for (auto& context : impl_->contexts) impl_->work.push_back(asio::make_work_guard(*context));
  asio::post(*impl_->contexts.front(), [impl = impl_.get()] { impl->accept(); });
  for (auto& context : impl_->contexts) {
    impl_->threads.emplace_back([impl = impl_.get(), context = context.get()] {
      for (;;) {
        try {
          context->run();
          return;
        } catch (const std::exception& e) {
          impl->shared.log(std::string("HTTP worker caught: ") + e.what());
        }
      }
    });
  }
}

int BackendHttpServer::drain(std::chrono::steady_clock::time_point deadline) {
  Impl& impl = *impl_;
  if (impl.threads.empty()) return 0;
  impl.shared.start_draining();
  asio::post(*impl.contexts.front(), [&impl] {
    error_code ignored;
    impl.acceptor.close(ignored);
    impl.backoff.cancel();
  });
  for (std::size_t i = 0; i < impl.contexts.size(); ++i) {
    asio::post(*impl.contexts[i], [&impl, i] {
      // close_if_idle never destroys a connection here: that waits for its handlers to run.
      for (Connection* connection : impl.shared.live(i)) connection->close_if_idle();
    });
  }
  while (impl.shared.open_connections().load() > 0 && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return impl.shared.open_connections().load();
}

void BackendHttpServer::stop() {
  if (impl_->threads.empty()) return;
  impl_->work.clear();
  for (auto& context : impl_->contexts) context->stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  // Connections and the acceptor go with the contexts; closing the acceptor now frees the port.
  error_code ignored;
  impl_->acceptor.close(ignored);
}

std::optional<HttpReply> answer_request_bytes(std::string_view bytes, const HttpServerOptions& options,
                                              const HttpHandler& handler) {
  RequestParser parser(options);
  error_code ec;
  while (!bytes.empty() && !parser.is_done()) {
    const std::size_t used = parser.put(asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec && ec != http::error::need_more) return refusal_for(ec);
    if (used == 0) break;
    bytes.remove_prefix(used);
  }
  if (!parser.is_done()) {
    if (!parser.got_some()) return std::nullopt;  // not even a request line
    // A body that runs to the end of the connection (no length given) ends here.
    parser.put_eof(ec);
    if (ec) return ec == http::error::partial_message ? std::nullopt : std::optional(refusal_for(ec));
    if (!parser.is_done()) return std::nullopt;
  }
  return handler(HttpRequestView{parser.method(), parser.target(), parser.authorization(), parser.body(),
                                 parser.accept_encoding(), parser.if_none_match()});
}

}  // namespace duelrun::server

// Decoding HTTP/JSON requests into core calls and encoding their answers.
// A request that cannot be decoded never reaches the core, so it cannot have written anything.
// Every way a body can be wrong (not JSON, numbers out of range, wrong field types) is the
// caller's fault and answers 400 BadRequest: retrying the same text can never succeed.
#include "server/daemon/backend_routes.h"

#include <functional>
#include <map>
#include <string>

#include "protocol/backend/wire_format.h"
#include "server/backend/backend_core.h"

namespace duelrun::server {
namespace {

using backend::BackendCore;
using backend::BackendError;
using backend::ErrorKind;
using backend::Result;
using nlohmann::json;

// A field that is missing or of the wrong type: answered with 400 and this message.
struct MalformedRequest {
  // Becomes the message of the BadRequest answer word for word, so it is written for the caller.
  std::string message;
};

// Typed readers over a request body. It keeps only a reference, so the json must outlive it;
// answer_call builds it as a temporary over its own local body. Every reader throws
// MalformedRequest on a wrong type, but only those going through get() insist that the field is
// there.
class Fields {
 public:
  explicit Fields(const json& body) : body_(body) {}

  std::string text(const char* name) const {
    const auto& v = get(name);
    if (!v.is_string()) throw MalformedRequest{field(name) + " must be a string"};
    return v.get<std::string>();
  }
  // Only an absent field gives the fallback. An explicit null is present and not a boolean, so it
  // is refused, unlike in arguments(), where null counts as absent.
  bool flag(const char* name, bool fallback) const {
    const auto it = body_.find(name);
    if (it == body_.end()) return fallback;
    if (!it->is_boolean()) throw MalformedRequest{field(name) + " must be true or false"};
    return it->get<bool>();
  }
  int integer(const char* name) const {
    const auto& v = get(name);
    // The JSON type counts, not the value: 5.0 or 1e2 is parsed as a floating-point number and
    // refused, though its value is whole.
    if (!v.is_number_integer() || v.get<std::int64_t>() < INT32_MIN || v.get<std::int64_t>() > INT32_MAX) {
      throw MalformedRequest{field(name) + " must be a whole number"};
    }
    return v.get<int>();
  }
  // A missing field gives an empty list, which the core cannot tell from an explicit []. One
  // element that is not a string refuses the whole request; nothing is skipped or converted.
  std::vector<std::string> texts(const char* name) const {
    const auto it = body_.find(name);
    if (it == body_.end()) return {};
    if (!it->is_array()) throw MalformedRequest{field(name) + " must be a list of strings"};
    std::vector<std::string> out;
    for (const auto& v : *it) {
      if (!v.is_string()) throw MalformedRequest{field(name) + " must be a list of strings"};
      out.push_back(v.get<std::string>());
    }
    return out;
  }
  // Values are never converted: {"count": 3} is refused and must be sent as {"count": "3"}. The
  // message names the offending key rather than the field, since the fault lies inside it.
  backend::FunctionArgs arguments(const char* name) const {
    const auto it = body_.find(name);
    if (it == body_.end() || it->is_null()) return {};
    if (!it->is_object()) throw MalformedRequest{field(name) + " must be an object of strings"};
    backend::FunctionArgs out;
    for (const auto& [key, value] : it->items()) {
      if (!value.is_string()) throw MalformedRequest{"Function argument \"" + key + "\" must be a string"};
      out.emplace(key, value.get<std::string>());
    }
    return out;
  }

 private:
  static std::string field(const char* name) { return std::string("Field \"") + name + "\""; }
  // A field holding null is found and returned, so the caller's type check reports the wrong type
  // instead of "is missing". The reference points into the body.
  const json& get(const char* name) const {
    const auto it = body_.find(name);
    if (it == body_.end()) throw MalformedRequest{field(name) + " is missing"};
    return *it;
  }
  const json& body_;
};

template <class T>
json encode(Result<T>&& r) {
  // Throwing lets every handler be a single expression that returns json; answer_call catches the
  // BackendError and gives it its status.
  if (!r) throw r.error();
  return json{{"result", std::move(r).value()}};
}

using Handler = std::function<json(BackendCore&, const Fields&, const std::string& ticket)>;

// One table for all cores, since the core is an argument of each handler. It is built on the first
// call, which C++ makes thread-safe, and is const afterwards, so threads can read it without a
// lock. std::less<> lets find() take a string_view without building a string. An entry added here
// is also listed by backend_route_paths().
const std::map<std::string, Handler, std::less<>>& handlers() {
  namespace w = backend::wire;
  static const std::map<std::string, Handler, std::less<>> table{
      {std::string(w::kLogin),
       [](BackendCore& c, const Fields& f, const std::string&) {
         // Login is the one call that ignores the ticket.
         return encode(c.login_with_device_id(f.text("device_id"), f.flag("create_account", false)));
       }},
      {std::string(w::kGetPlayerProfile),
       [](BackendCore& c, const Fields&, const std::string& t) { return encode(c.get_player_profile(t)); }},
      {std::string(w::kUpdateDisplayName),
       [](BackendCore& c, const Fields& f, const std::string& t) {
         return encode(c.update_display_name(t, f.text("display_name")));
       }},
      {std::string(w::kGetAccountByDisplayName),
       [](BackendCore& c, const Fields& f, const std::string& t) {
         return encode(c.get_account_by_display_name(t, f.text("display_name")));
       }},
      {std::string(w::kGetUserData),
       [](BackendCore& c, const Fields& f, const std::string& t) { return encode(c.get_user_data(t, f.texts("keys"))); }},
      {std::string(w::kGetInventory),
       [](BackendCore& c, const Fields&, const std::string& t) { return encode(c.get_inventory(t)); }},
      {std::string(w::kGetStatistics),
       [](BackendCore& c, const Fields& f, const std::string& t) {
         return encode(c.get_statistics(t, f.texts("names")));
       }},
      {std::string(w::kGetLeaderboard),
       [](BackendCore& c, const Fields& f, const std::string& t) {
         // All fields are decoded before the core is entered, because they are its arguments. C++
         // leaves their order open, so with two bad fields it is not fixed which one the answer
         // names.
         return encode(c.get_leaderboard(t, f.text("statistic"), f.integer("start_position"), f.integer("max_count")));
       }},
      {std::string(w::kGetLeaderboardAroundPlayer),
       [](BackendCore& c, const Fields& f, const std::string& t) {
         return encode(c.get_leaderboard_around_player(t, f.text("statistic"), f.integer("max_count")));
       }},
      {std::string(w::kGetFriendsList),
       [](BackendCore& c, const Fields&, const std::string& t) { return encode(c.get_friends_list(t)); }},
      {std::string(w::kExecuteFunction),
       [](BackendCore& c, const Fields& f, const std::string& t) {
         return encode(c.execute_function(t, f.text("function_name"), f.arguments("arguments"),
                                          f.flag("generate_event", false)));
       }},
      {std::string(w::kGetLobbyServices),
       [](BackendCore& c, const Fields&, const std::string& t) { return encode(c.get_lobby_services(t)); }},
  };
  return table;
}

HttpReply json_reply(int status, const json& body) { return {status, "application/json", backend::wire_text(body)}; }

// The scheme must match exactly, including case. A header shorter than the scheme is fine: substr
// clamps and the comparison fails. Without a match the ticket is empty and the call still goes to
// the core, which decides what that means. The result points into `authorization`.
std::string_view ticket_of(std::string_view authorization) {
  const std::string_view scheme = backend::wire::kTicketScheme;
  if (authorization.substr(0, scheme.size()) != scheme) return {};
  return authorization.substr(scheme.size());
}

// Letters and underscores only, so a name with a digit would be unreachable even if the table had
// it. This also separates two NotFound answers: "Foo" passes and is an unknown call, while
// "Foo/Bar" is no endpoint at all.
bool is_call_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

HttpReply answer_call(BackendCore& core, std::string_view name, const HttpRequestView& request) {
  const auto& table = handlers();
  // Looked up before the body is parsed, so an unknown call answers NotFound even when its body is
  // broken.
  const auto handler = table.find(name);
  if (handler == table.end()) return error_reply({ErrorKind::NotFound, "Unknown backend call \"" + std::string(name) + "\""});
  json body;
  try {
    // An empty body counts as {}, so calls without fields need not send one. out_of_range derives
    // from json::exception and has to be caught first, or its own message would never be used.
    body = request.body.empty() ? json::object() : json::parse(request.body);
  } catch (const json::out_of_range& e) {
    // A number too large for a double ("1e999999"): the text was JSON, the request still wrong.
    return error_reply({ErrorKind::BadRequest, std::string("Request body holds a number out of range: ") + e.what()});
  } catch (const json::exception& e) {
    return error_reply({ErrorKind::BadRequest, std::string("Request body is not valid JSON: ") + e.what()});
  }
  // Valid JSON such as [1] or 3 gets this far. Without the check, Fields would find nothing in it,
  // and a call that reads no fields would run as if the body were fine.
  if (!body.is_object()) return error_reply({ErrorKind::BadRequest, "Request body must be a JSON object"});
  try {
    // MalformedRequest does not derive from std::exception, so the catch in answer_backend_request
    // would miss it; it must be caught here. Other standard exceptions pass through to that one.
    return json_reply(200, handler->second(core, Fields(body), std::string(ticket_of(request.authorization))));
  } catch (const MalformedRequest& e) {
    return error_reply({ErrorKind::BadRequest, e.message});
  } catch (const BackendError& e) {
    return error_reply(e);
  }
}

}  // namespace

// The health path comes first, then the calls in the map's alphabetical order.
std::vector<std::string> backend_route_paths() {
  std::vector<std::string> out{std::string(backend::wire::kHealthPath)};
  for (const auto& [name, handler] : handlers()) out.push_back(std::string(backend::wire::kPathPrefix) + name);
  return out;
}

HttpReply error_reply(const BackendError& error) {
  return json_reply(backend::http_status_for(error.kind), backend::error_to_wire(error));
}

HttpReply answer_backend_request(BackendCore& core, const HttpRequestView& request) {
  // Without a '?' find() gives npos and substr keeps the whole target.
  const std::string_view path = request.target.substr(0, request.target.find('?'));
  const std::string_view prefix = backend::wire::kPathPrefix;
  try {
    if (path == backend::wire::kHealthPath && (request.method == "GET" || request.method == "HEAD")) {
      return {200, "text/plain", "ok\n"};
    }
    if (request.method == "POST" && path.substr(0, prefix.size()) == prefix && is_call_name(path.substr(prefix.size()))) {
      return answer_call(core, path.substr(prefix.size()), request);
    }
    // A known path with the wrong method ends here too: GET on a call is answered NotFound, not
    // with a status about the method.
    return error_reply({ErrorKind::NotFound, "No such endpoint"});
  } catch (const std::exception&) {
    // The exception's text is left out of the answer. It may have been thrown while the result was
    // being encoded, after the core call returned, so this answer does not prove that the call had
    // no effect.
    return error_reply({ErrorKind::Unavailable, "The service could not complete the request"});
  }
}

}  // namespace duelrun::server

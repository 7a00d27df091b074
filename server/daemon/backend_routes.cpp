// Decoding HTTP/JSON requests into core calls and encoding their answers.
// A request that cannot be decoded never reaches the core, so it cannot have written anything.
#include "server/daemon/backend_routes.h"

#include <httplib.h>

#include <functional>
#include <map>
#include <string>

#include "server/backend/backend_core.h"
#include "server/backend/wire_format.h"

namespace duelrun::server {
namespace {

using backend::BackendCore;
using backend::BackendError;
using backend::ErrorKind;
using backend::Result;
using nlohmann::json;

// A field that is missing or of the wrong type: answered with 400 and this message.
struct MalformedRequest {
  std::string message;
};

class Fields {
 public:
  explicit Fields(const json& body) : body_(body) {}

  std::string text(const char* name) const {
    const auto& v = get(name);
    if (!v.is_string()) throw MalformedRequest{field(name) + " must be a string"};
    return v.get<std::string>();
  }
  bool flag(const char* name, bool fallback) const {
    const auto it = body_.find(name);
    if (it == body_.end()) return fallback;
    if (!it->is_boolean()) throw MalformedRequest{field(name) + " must be true or false"};
    return it->get<bool>();
  }
  int integer(const char* name) const {
    const auto& v = get(name);
    if (!v.is_number_integer() || v.get<std::int64_t>() < INT32_MIN || v.get<std::int64_t>() > INT32_MAX) {
      throw MalformedRequest{field(name) + " must be a whole number"};
    }
    return v.get<int>();
  }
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
  const json& get(const char* name) const {
    const auto it = body_.find(name);
    if (it == body_.end()) throw MalformedRequest{field(name) + " is missing"};
    return *it;
  }
  const json& body_;
};

template <class T>
json encode(Result<T>&& r) {
  if (!r) throw r.error();
  return json{{"result", std::move(r).value()}};
}

using Handler = std::function<json(BackendCore&, const Fields&, const std::string& ticket)>;

const std::map<std::string, Handler, std::less<>>& handlers() {
  namespace w = backend::wire;
  static const std::map<std::string, Handler, std::less<>> table{
      {std::string(w::kLogin),
       [](BackendCore& c, const Fields& f, const std::string&) {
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
  };
  return table;
}

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(backend::wire_text(body), "application/json");
}

void answer_error(httplib::Response& res, const BackendError& error) {
  answer(res, backend::http_status_for(error.kind), backend::error_to_wire(error));
}

std::string ticket_of(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const std::string_view scheme = backend::wire::kTicketScheme;
  if (header.compare(0, scheme.size(), scheme) != 0) return {};
  return header.substr(scheme.size());
}

}  // namespace

void add_backend_routes(httplib::Server& http, BackendCore& core) {
  http.Get(std::string(backend::wire::kHealthPath), [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok\n", "text/plain");
  });

  const std::string pattern = std::string(backend::wire::kPathPrefix) + "([A-Za-z_]+)";
  http.Post(pattern, [&core](const httplib::Request& req, httplib::Response& res) {
    const auto& table = handlers();
    const auto handler = table.find(req.matches[1].str());
    if (handler == table.end()) {
      answer_error(res, {ErrorKind::NotFound, "Unknown backend call \"" + req.matches[1].str() + "\""});
      return;
    }
    json body;
    try {
      body = req.body.empty() ? json::object() : json::parse(req.body);
    } catch (const json::parse_error& e) {
      answer_error(res, {ErrorKind::BadRequest, std::string("Request body is not valid JSON: ") + e.what()});
      return;
    }
    if (!body.is_object()) {
      answer_error(res, {ErrorKind::BadRequest, "Request body must be a JSON object"});
      return;
    }
    try {
      answer(res, 200, handler->second(core, Fields(body), ticket_of(req)));
    } catch (const MalformedRequest& e) {
      answer_error(res, {ErrorKind::BadRequest, e.message});
    } catch (const BackendError& e) {
      answer_error(res, e);
    }
  });
}

}  // namespace duelrun::server

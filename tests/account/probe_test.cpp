// The connectivity probes: what each counts as connected, the address they ask, and the
// in-process and libcurl web clients they run over.
#include <httplib.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/connectivity_probes.h"
#include "platform/web/curl_web_client.h"
#include "platform/web/in_process_web_client.h"
#include "wiring/backend_services.h"

namespace duelrun {
namespace {

// A component to own the probe routines.
class Waiter : public engine::Component {};

// A phone reduced to what a probe needs: an app, a web client whose connection and status a test
// can set, and a component to run the routine on.
struct ProbePhone {
  ProbePhone() : app(engine::AppConfig{}) {
    web = std::make_shared<web::InProcessWebClient>();
    wiring::provideWeb(app, web, web::WebSettings{"http://probe.test/ping"});
    owner = &app.createObject("Owner").addComponent<Waiter>();
  }
  // Starts a probe; its outcome reads -1 until it reports.
  std::shared_ptr<int> start(bool head) {
    // The result is shared between the caller and the report callback, so an answer that comes
    // late still has somewhere to be written.
    auto result = std::make_shared<int>(-1);
    auto report = [result](bool connected) { *result = connected ? 1 : 0; };
    owner->startRoutine(head ? ConnectivityProbes::CheckInternetConnection(app, report)
                             : ConnectivityProbes::CIC(app, report));
    return result;
  }
  // Runs a probe to its end; -1 if it never reported.
  int probe(bool head) {
    // Five frames are the limit. The loop stops as soon as the outcome is no longer -1, and a
    // probe that never answers leaves that -1 for the caller to see.
    auto result = start(head);
    for (int i = 0; i < 5 && *result < 0; ++i) tick();
    return *result;
  }
  // The clock moves on before its value is handed over, so every frame sees a later time than the
  // one before.
  void tick() { app.frame(clock += 16'667); }
  engine::App app;
  std::shared_ptr<web::InProcessWebClient> web;
  Waiter* owner;
  int64_t clock = 0;
};

TEST(ConnectivityProbes, StatusRulesOfEachProbe) {
  struct Case {
    bool connected;
    int status;
    int head;  // CheckInternetConnection
    int get;   // CIC
  };
  // The HEAD probe accepts nothing but 200. The GET probe also accepts 204 and 301 but refuses 404
  // and 500, so a 204 reads as 0 for HEAD and 1 for GET. Offline, both report 0.
  const Case cases[] = {
      {true, 200, 1, 1}, {true, 204, 0, 1}, {true, 301, 0, 1}, {true, 404, 0, 0},
      {true, 500, 0, 0}, {false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ProbePhone phone;
    phone.web->set_connected(c.connected);
    phone.web->set_status(c.status);
    EXPECT_EQ(phone.probe(true), c.head) << "HEAD " << c.status << (c.connected ? "" : " offline");
    EXPECT_EQ(phone.probe(false), c.get) << "GET " << c.status << (c.connected ? "" : " offline");
  }
}

TEST(ConnectivityProbes, AskTheConfiguredAddressWithTheirMethodsAndTimeOuts) {
  ProbePhone phone;
  // The order of these two calls fixes the indexes below: request 0 belongs to HEAD and request 1
  // to GET.
  phone.probe(true);
  phone.probe(false);
  ASSERT_EQ(phone.web->requests().size(), 2u);
  EXPECT_EQ(phone.web->requests()[0].method, web::Method::Head);
  EXPECT_EQ(phone.web->requests()[0].timeout, std::chrono::seconds(5));
  EXPECT_EQ(phone.web->requests()[1].method, web::Method::Get);
  // The GET probe leaves its time-out at zero, where HEAD asks for five seconds.
  EXPECT_EQ(phone.web->requests()[1].timeout.count(), 0);
  for (auto& r : phone.web->requests()) EXPECT_EQ(r.url, "http://probe.test/ping");

  // An app that was given no web settings falls back to a built-in address.
  engine::App bare(engine::AppConfig{});
  EXPECT_EQ(ConnectivityProbes::ProbeUrl(bare), "http://127.0.0.1:17840/health");
}

TEST(ConnectivityProbes, WaitForTheAnswerAndReportNotConnectedWithoutAClient) {
  ProbePhone phone;
  // While the client holds its answers back, five frames pass and the outcome must still be -1. It
  // may change only after the release below.
  phone.web->hold(true);
  auto outcome = phone.start(true);
  for (int i = 0; i < 5; ++i) phone.tick();
  EXPECT_EQ(*outcome, -1) << "reports only once answered";
  phone.web->hold(false);
  phone.tick();
  phone.tick();
  EXPECT_EQ(*outcome, 1);

  engine::App bare(engine::AppConfig{});
  auto& owner = bare.createObject("Owner").addComponent<Waiter>();
  int result = -1;
  owner.startRoutine(ConnectivityProbes::CIC(bare, [&](bool c) { result = c; }));
  // No frame has run, so without a web client the routine reports within startRoutine itself and
  // does not wait for an answer that cannot come.
  EXPECT_EQ(result, 0);
}

TEST(InProcessWebClient, AnswersFromPumpAndDropsCancelled) {
  web::InProcessWebClient client;
  int answered = 0;
  // Two requests go out and neither is answered inside send. The first is cancelled before the
  // pump, so exactly one callback runs.
  const auto first = client.send({web::Method::Get, "x", {}}, [&](const web::Response&) { ++answered; });
  client.send({web::Method::Get, "x", {}}, [&](const web::Response&) { ++answered; });
  EXPECT_EQ(answered, 0);
  client.cancel(first);
  client.pump();
  EXPECT_EQ(answered, 1);
}

// The libcurl client against a local server on a free port.
class CurlClient : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // The handler sleeps far longer than the 200 ms limit used below, yet it does end, so the
    // server thread can still be joined in TearDown.
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "text/plain");
    });
    // The port is bound before the thread starts, so it is known here and url() can use it.
    // Waiting until the server runs keeps a test from sending before anyone listens.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    // Stopping must come first, because the thread returns from listening only then and the join
    // would otherwise wait for ever.
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // Callbacks run from pump, so this loop has to keep pumping until the answer is in. Its 20 s
  // limit lies well above the default time-out of 5 s, so a request that times out still comes
  // back as a response with a transport error.
  web::Response fetch(web::CurlWebClient& client, web::Method method, const std::string& path,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::optional<web::Response> out;
    client.send({method, url(path), timeout}, [&](const web::Response& r) { out = r; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!out && std::chrono::steady_clock::now() < deadline) {
      client.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!out) {
      // A fatal assertion cannot be used in a function that returns a value, so the failure is
      // recorded and an empty response is returned.
      ADD_FAILURE() << "no answer";
      return {};
    }
    return *out;
  }
  httplib::Server server;
  int port = 0;
  std::thread thread;
};

TEST_F(CurlClient, HeadAndGetStatusesTimeOutsAndRefusals) {
  web::CurlWebClient client;
  EXPECT_EQ(fetch(client, web::Method::Head, "/ok").status, 200);
  auto got = fetch(client, web::Method::Get, "/ok");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "ok");
  EXPECT_EQ(fetch(client, web::Method::Get, "/empty").status, 204);
  EXPECT_EQ(fetch(client, web::Method::Head, "/missing").status, 404);
  // The limit of 200 ms runs out long before the handler's 1500 ms, so the client reports a
  // transport error, which GetConnected counts as not connected.
  auto late = fetch(client, web::Method::Get, "/slow", std::chrono::milliseconds(200));
  EXPECT_TRUE(late.transport_error);
  EXPECT_FALSE(ConnectivityProbes::GetConnected(late));

  // With the server stopped nothing listens on the port, so the next request is refused instead of
  // timing out.
  server.stop();
  thread.join();
  // TearDown joins the thread again, and joining one that was already joined throws. An empty
  // thread gives it something to join.
  thread = std::thread([] {});
  auto refused = fetch(client, web::Method::Head, "/ok");
  EXPECT_TRUE(refused.transport_error);
  EXPECT_FALSE(refused.error.empty());
}

TEST_F(CurlClient, CancelledRequestNeverAnswersAndDestructionDoesNotWait) {
  auto client = std::make_unique<web::CurlWebClient>();
  bool answered = false;
  const auto id = client->send({web::Method::Get, url("/slow"), {}}, [&](const web::Response&) { answered = true; });
  client->send({web::Method::Get, url("/slow"), {}}, [&](const web::Response&) { answered = true; });
  client->cancel(id);
  // Long enough for the requests to get under way and far short of the handler's 1500 ms, so no
  // answer can be ready when the client is pumped and then destroyed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  client->pump();
  client.reset();  // the second request is still in flight
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace duelrun

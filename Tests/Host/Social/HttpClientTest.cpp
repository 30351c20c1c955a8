#include "Host/Http/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <random>
#include <thread>

#include "Tests/Host/Social/ListeningSocket.h"
#include "Tests/Host/Social/Sandbox.h"

using namespace palisade;
using namespace std::chrono_literals;
using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

const Value& member(const Value& object, const char* name) { return *object.dictionary()->find(name); }

TEST(AnAnswer, ArrivesWithItsStatusItsTypeAndItsBody) {
  Sandbox sandbox;
  HttpClient client(sandbox.trusted());
  const HttpAnswer answer = answerOf(ask(client, meRequest(sandbox)));
  EXPECT_EQ(answer.statusCode, 401);
  EXPECT_EQ(answer.mediaType, "application/json");
  EXPECT_THAT(answer.body, HasSubstr("error_msg"));
  EXPECT_EQ(answer.retryAfter, std::nullopt);
}

TEST(AHandler, RunsOnAThreadThatIsNotItsCallers) {
  Sandbox sandbox;
  std::promise<std::thread::id> handlers;
  HttpClient client(sandbox.trusted());
  const auto transfer =
      client.send(meRequest(sandbox), [&handlers](const HttpResult&) { handlers.set_value(std::this_thread::get_id()); });
  EXPECT_NE(handlers.get_future().get(), std::this_thread::get_id());
}

TEST(AHandler, MayTakeItsTimeWithoutDelayingOthers) {
  Sandbox sandbox;
  // The client, which goes first, waits for its handlers; they may use these until then.
  std::promise<void> isRunning;
  std::promise<void> mayEnd;
  HttpClient client(sandbox.trusted());
  const auto slow = client.send(meRequest(sandbox), [&](const HttpResult&) {
    isRunning.set_value();
    mayEnd.get_future().wait();
  });
  isRunning.get_future().wait();
  EXPECT_EQ(answerOf(ask(client, meRequest(sandbox))).statusCode, 401);
  mayEnd.set_value();
}

TEST(ARequest, IsSignedOnlyWhenItHasAToken) {
  Sandbox sandbox;
  HttpClient client(sandbox.trusted());
  ask(client, meRequest(sandbox, "a token"));
  ask(client, meRequest(sandbox, std::nullopt));
  const Array requests = sandbox.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(member(requests[0], "signed"), Value(true));
  EXPECT_EQ(member(requests[1], "signed"), Value(false));
}

TEST(Requests, ShareAConnectionThatIsKept) {
  Sandbox sandbox;
  HttpClient client(sandbox.trusted());
  for (int count = 0; count < 5; ++count) ask(client, meRequest(sandbox));
  const Array requests = sandbox.requests();
  ASSERT_EQ(requests.size(), 5U);
  for (const Value& request : requests) EXPECT_EQ(member(request, "port"), member(requests.front(), "port"));
}

TEST(ARequest, IsRepeatedOnAFreshConnectionWhenTheKeptOneHasEnded) {
  Sandbox sandbox;
  HttpClient client(sandbox.trusted());
  ask(client, meRequest(sandbox));
  sandbox.stop();
  sandbox.restart();
  EXPECT_EQ(answerOf(ask(client, meRequest(sandbox))).statusCode, 401);
}

struct Unsendable {
  std::string name;
  HttpRequest request;
  int code;
};
void PrintTo(const Unsendable& unsendable, std::ostream* stream) { *stream << unsendable.name; }

class AnUnsendableRequest : public testing::TestWithParam<Unsendable> {};

TEST_P(AnUnsendableRequest, IsAnErrorAndNothingIsSent) {
  ListeningSocket server;
  HttpRequest request = GetParam().request;
  if (const std::size_t place = request.url.find("SERVER"); place != std::string::npos) {
    request.url.replace(place, 6, server.name());
  }
  HttpClient client;
  const HttpResult result = ask(client, request);
  EXPECT_EQ(codeOf(result), GetParam().code) << sentenceOf(result);
  EXPECT_FALSE(server.hasVisitor());
  EXPECT_THAT(sentenceOf(result), Not(HasSubstr("secret")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnUnsendableRequest,
    testing::Values(Unsendable{"noAddress", {.url = ""}, HttpErrorUnavailable},
                    Unsendable{"plainHttp", {.url = "http://SERVER/"}, HttpErrorInvalidRequest},
                    Unsendable{"file", {.url = "file:///etc/passwd"}, HttpErrorInvalidRequest},
                    Unsendable{"anotherProtocol", {.url = "gopher://SERVER/"}, HttpErrorInvalidRequest},
                    Unsendable{"aUserInTheAddress", {.url = "https://user:secret@SERVER/"}, HttpErrorInvalidRequest},
                    Unsendable{"aPortThatIsNone", {.url = "https://localhost:99999/"}, HttpErrorInvalidRequest},
                    Unsendable{"aTokenWithALineEnd",
                               {.url = "https://SERVER/", .bearerToken = "secret\r\nX-Other: 1"},
                               HttpErrorInvalidRequest},
                    Unsendable{"nobodyThere", {.url = "https://127.0.0.1:1/", .bearerToken = "secret"}, HttpErrorUnreachable},
                    Unsendable{"aNameWithoutAddress", {.url = "https://nothing.invalid/"}, HttpErrorUnreachable}),
    [](const auto& test) { return test.param.name; });

TEST(AServerThatAcceptsAndStaysSilent, IsGivenUpAfterTheConnectLimit) {
  ListeningSocket server;
  HttpClient client({.connectLimit = 200ms});
  const HttpResult result = ask(client, {.url = "https://" + server.name() + "/"});
  EXPECT_EQ(codeOf(result), HttpErrorTimedOut) << sentenceOf(result);
}

TEST(TheEnvironment, NamesNoProxy) {
  Sandbox sandbox;
  ListeningSocket trap;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy"}) {
    setenv(name, ("http://" + trap.name()).c_str(), 1);
  }
  HttpClient client(sandbox.trusted());
  EXPECT_EQ(answerOf(ask(client, meRequest(sandbox))).statusCode, 401);
  EXPECT_FALSE(trap.hasVisitor());
}

TEST(TheEnvironment, GetsNoKeysOfConnections) {
  Sandbox sandbox;
  const std::filesystem::path keys = sandbox.folder() / "keys";
  setenv("SSLKEYLOGFILE", keys.c_str(), 1);
  HttpClient client(sandbox.trusted());
  EXPECT_EQ(answerOf(ask(client, meRequest(sandbox))).statusCode, 401);
  unsetenv("SSLKEYLOGFILE");
  EXPECT_TRUE(!exists(keys) || is_empty(keys));
}

TEST(AProxy, IsUsedWhenItIsConfiguredAndNeverSeesTheToken) {
  Sandbox sandbox;
  ListeningSocket proxy;
  std::promise<HttpResult> result;
  HttpClient client(sandbox.trusted({.proxy = "http://" + proxy.name()}));
  const auto transfer =
      client.send(meRequest(sandbox, "the-token"), [&result](HttpResult answer) { result.set_value(std::move(answer)); });
  const std::string heard = proxy.hearVisitor();
  EXPECT_THAT(heard, AllOf(HasSubstr("CONNECT 127.0.0.1:"), Not(HasSubstr("the-token"))));
  EXPECT_NE(codeOf(result.get_future().get()), 0);
}

TEST(ARequestThatIsLetGo, IsCancelled) {
  Sandbox sandbox;
  sandbox.arm({{"kind", "silent"}});
  std::promise<HttpResult> result;
  HttpClient client(sandbox.trusted());
  auto transfer = client.send(meRequest(sandbox), [&result](HttpResult answer) { result.set_value(std::move(answer)); });
  transfer.reset();
  EXPECT_EQ(codeOf(result.get_future().get()), HttpErrorCancelled);
}

TEST(AClientThatIsDestroyed, HasCalledEveryHandlerOnce) {
  Sandbox sandbox;
  sandbox.arm({{"kind", "silent"}, {"times", "0"}});
  std::atomic<int> cancelled = 0;
  std::vector<std::unique_ptr<HttpTransfer>> transfers;
  {
    HttpClient client(sandbox.trusted());
    for (int count = 0; count < 20; ++count) {
      transfers.push_back(client.send(
          meRequest(sandbox), [&cancelled](const HttpResult& result) { cancelled += codeOf(result) == HttpErrorCancelled; }));
    }
  }
  EXPECT_EQ(cancelled, 20);
}

TEST(EightSlowRequests, DoNotDelayAFastOne) {
  Sandbox sandbox;
  sandbox.arm({{"kind", "silent"}, {"times", "8"}, {"path", "/oauth/authorization"}});
  HttpClient client(sandbox.trusted());
  std::latch ended(8);
  std::vector<std::unique_ptr<HttpTransfer>> slow;
  for (int count = 0; count < 8; ++count) {
    slow.push_back(client.send({.url = sandbox.url("/oauth/authorization"), .form = ""},
                               [&ended](const HttpResult&) { ended.count_down(); }));
  }
  EXPECT_EQ(answerOf(ask(client, meRequest(sandbox))).statusCode, 401);
  EXPECT_FALSE(ended.try_wait());
  slow.clear();
  ended.wait();
}

TEST(AStormOfCancellations, LeavesEveryHandlerCalledOnce) {
  constexpr int threadCount = 4;
  constexpr int requestsAThread = 250;
  Sandbox sandbox;
  std::vector<std::atomic<int>> calls(threadCount * requestsAThread);
  {
    HttpClient client(sandbox.trusted());
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
      threads.emplace_back([&, thread] {
        std::mt19937 random(static_cast<unsigned>(thread));
        std::vector<std::unique_ptr<HttpTransfer>> underWay;
        for (int request = 0; request < requestsAThread; ++request) {
          std::atomic<int>& called = calls[static_cast<std::size_t>(thread * requestsAThread + request)];
          underWay.push_back(client.send(meRequest(sandbox), [&called](const HttpResult&) { ++called; }));
          if (underWay.size() < 16) continue;
          const std::size_t chosen = random() % underWay.size();
          underWay.erase(underWay.begin() + static_cast<std::ptrdiff_t>(chosen));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (const std::atomic<int>& called : calls) EXPECT_EQ(called, 1);
}

}  // namespace

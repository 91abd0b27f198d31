// Servers that the user names, by stand-ins that speak the documented interfaces.

#include "TolveraService/Options.h"

#include "Harness/LoopbackServer.h"
#include "Harness/TemporaryEnvironment.h"
#include "ServiceTests/Clients.h"
#include "ServiceTests/RunningServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace tolvera::test {
namespace {

using namespace std::chrono_literals;
using service::Translator;
using testing::HasSubstr;
using Kind = Translator::Result::Kind;
using Reply = LoopbackServer::Reply;

constexpr const char* languages =
    R"([{"code":"en","name":"English","targets":["en","zh-Hans","zt","tl"]},{"code":"eo","targets":[]}])";

// A server with the interfaces of LibreTranslate and of OpenAI, whose translation of anything is `answer`.
class TranslationServer {
 public:
  explicit TranslationServer(LoopbackServer::Answer answer, bool isAwake = true) : isAwake_(isAwake) {
    server_.onRequest([this, answer](const LoopbackServer::Request& request) {
      if (request.target == "/languages") return isAwake_ ? Reply::http(200, languages) : Reply::http(503);
      return request.target == "/translate" || request.target == "/v1/chat/completions" ? answer(request)
                                                                                        : Reply::http(404);
    });
  }
  static Reply says(const std::string& text) {
    return Reply::http(200, serialize(boost::json::object{
                                {"translatedText", text},
                                {"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}));
  }

  [[nodiscard]] service::TranslatorChoice choice(const std::string& interface,
                                                 const std::filesystem::path& key = {}) const {
    const bool chat = interface == "openai";
    return {interface, {server_.url("http", chat ? "/v1/" : ""), chat ? "m" : "", key}};
  }
  [[nodiscard]] std::unique_ptr<Translator> translator(const std::string& interface,
                                                       const std::filesystem::path& key = {}) const {
    return makeTranslator(choice(interface, key), "/nowhere");
  }
  [[nodiscard]] LoopbackServer::Request last() const { return server_.requests().back(); }

 private:
  const bool isAwake_;
  LoopbackServer server_;
};

std::filesystem::path keyFile(const TemporaryDirectory& directory, const std::string& key, int mode) {
  const auto path = directory / "key";
  std::ofstream(path) << key;
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
  return path;
}

TEST(TranslationServer, IsAskedByItsInterface) {
  TemporaryEnvironment environment;
  environment.set("http_proxy", "http://127.0.0.1:9"); // would get what is meant for this machine
  const TemporaryDirectory directory;
  const auto key = keyFile(directory, "secret\n", 0600);
  TranslationServer server([](auto&) { return TranslationServer::says("早\n安"); });
  auto libre = server.translator("libretranslate", key);
  EXPECT_THAT(libre->targets("en"), testing::ElementsAre("zh", "fil"));
  EXPECT_FALSE(libre->canTranslate("zh", "en"));
  EXPECT_EQ(libre->translate("en", "zh", "Good \"morning\"", {}).text, "早 安");
  EXPECT_EQ(boost::json::parse(server.last().body),
            boost::json::parse(R"({"q":"Good \"morning\"","format":"text","source":"en","target":"zh-Hans",
                                   "api_key":"secret"})"));
  auto chat = server.translator("openai", key);
  EXPECT_TRUE(chat->canTranslate("ja", "gl") && !chat->canTranslate("ja", "ja") &&
              !chat->canTranslate("xx", "ja"));
  EXPECT_EQ(chat->translate("en", "zh", "Good morning", {}).text, "早 安");
  const auto body = boost::json::parse(server.last().body);
  EXPECT_EQ(body.at("model"), "m");
  EXPECT_EQ(body.at_pointer("/messages/1/content"), "Good morning");
  EXPECT_THAT(std::string(body.at_pointer("/messages/0/content").as_string()), HasSubstr("into Chinese"));
  EXPECT_EQ(server.last().headers.at("Authorization"), "Bearer secret");
}

TEST(TranslationServer, BadAnswersAreFailures) {
  Reply reply;
  TranslationServer server([&reply](auto&) { return reply; });
  const std::pair<Reply, const char*> answers[] = {
      {TranslationServer::says(" \n"), "empty"},
      {TranslationServer::says(std::string(1000, 'x')), "too long"},
      {Reply::http(200, std::string(1 << 20, ' ')), "too long"},
      {Reply::http(200, R"({"translatedText":1,"choices":[]})"), "no text"},
      {Reply::http(200, "<html>"), "not JSON"},
      {Reply::http(403, R"({"error":"secret"})"), "status 403"},
      {Reply::raw("HTTP/1.1 307 Away\r\nLocation: /languages\r\nContent-Length: 0\r\n\r\n"), "status 307"}};
  for (const char* interface : {"libretranslate", "openai"})
    for (const auto& [answer, reason] : answers) {
      reply = answer;
      const auto result = server.translator(interface)->translate("en", "zh", "Private words", {});
      EXPECT_EQ(result.kind, Kind::failed) << reason;
      EXPECT_THAT(result.text, AllOf(HasSubstr(reason), HasSubstr("http://127.0.0.1"),
                                     Not(HasSubstr("secret")), Not(HasSubstr("Private"))));
    }
  reply = Reply::silence();
  const auto translator = server.translator("openai");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(translator->translate("en", "zh", "Hello", [] { return true; }).kind, Kind::failed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "nobody waits for it any more";
}

TEST(TranslationServer, FailuresEndARunInWords) {
  std::atomic<int> failures = 1; // of finished sentences; a partial one has no full stop
  TranslationServer translation([&failures](const LoopbackServer::Request& request) {
    if (request.body.find("project.") == std::string::npos) return TranslationServer::says("译");
    return --failures < 0 ? TranslationServer::says("译文") : Reply::http(500);
  });
  RunningServer service(1, {"pocketsphinx"}, false, std::chrono::seconds(60),
                        translation.choice("libretranslate"));
  const HTTPClient http(service->port());
  EXPECT_THAT(http.get("/livetranslate/privacy").body, HasSubstr("http://127.0.0.1:"));
  StreamClient run(service->port(), "token=" + http.signUp() + "&target=zh&source=en&src=1&dub=0");
  ASSERT_TRUE(run.waitForType("ready"));
  const std::string sentence = "we need more time to finish this project";
  run.say(sentence);
  EXPECT_EQ(run.waitForFinal("tr").value()["text"], "译文") << "asked again after a failure";
  failures = 100;
  for (int i = 0; i < 3; ++i) run.say(sentence);
  EXPECT_THAT(run.waitForType("error").value()["message"],
              AllOf(HasSubstr("http://127.0.0.1:"), HasSubstr("500")));
  EXPECT_EQ(run.frames().back()["code"], "upstream_rejected");
  EXPECT_EQ(std::ranges::count(run.frames(), "“We need more time to finish this project.”",
                               [](const auto& frame) { return frame["text"]; }),
            3);
}

TEST(TranslationServer, SilentServerIsNamed) {
  const TranslationServer asleep([](auto&) { return Reply::http(503); }, false);
  RunningServer service(1, {"pocketsphinx"}, false, std::chrono::seconds(60),
                        asleep.choice("libretranslate"));
  const std::string token = HTTPClient(service->port()).signUp();
  StreamClient run(service->port(), "token=" + token + "&target=zh&source=en&src=1&dub=0");
  EXPECT_THAT(run.waitForType("error").value()["message"], HasSubstr("does not answer"));
  StreamClient other(service->port(), "token=" + token + "&target=es&source=en&src=1&dub=0");
  EXPECT_TRUE(other.waitForType("ready")) << "Apertium needs no server";
}

TEST(Servers, UnsafeChoicesAreRefused) {
  const TemporaryDirectory directory;
  const auto refusal = [](const service::ServerChoice& choice) -> std::string {
    try {
      service::ServerClient client(choice);
      return "";
    } catch (const std::runtime_error& error) {
      return error.what();
    }
  };
  const std::pair<const char*, const char*> addresses[] = {{"https://example.org/v1", ""},
                                                           {"http://[::1]:1/v1", ""},
                                                           {"http://localhost:80/", ""},
                                                           {"http://10.0.0.1/v1", "https"},
                                                           {"http://localhost.example/", "https"},
                                                           {"ftp://127.0.0.1", "https"},
                                                           {"", "https"},
                                                           {"https://me:word@example.org", "file"}};
  for (const auto& [address, words] : addresses) {
    const std::string told = refusal({address, "", {}});
    EXPECT_TRUE(*words == '\0' ? told.empty() : told.find(words) != std::string::npos) << address << told;
    EXPECT_THAT(told, Not(HasSubstr("word")));
  }
  const std::tuple<const char*, int, const char*> keys[] = {
      {"secret", 0600, ""}, {"secret", 0640, "chmod 600"}, {"", 0600, "empty"}, {"a\nb: c", 0600, "plain"}};
  for (const auto& [key, mode, words] : keys) {
    const std::string told = refusal({"https://example.org", "", keyFile(directory, key, mode)});
    EXPECT_THAT(told, AllOf(HasSubstr(words), Not(HasSubstr("secret"))));
    EXPECT_EQ(told.empty(), *words == '\0');
  }
  for (const auto& words : std::initializer_list<std::vector<std::string_view>>{
           {"--translator", "openai=http://127.0.0.1"},
           {"--translator", "libretranslate=http://127.0.0.1", "--translator-model", "m"},
           {"--translator", "http://127.0.0.1"},
           {"--translator-key", "file"},
           {"--recogniser", "http://127.0.0.1"},
           {"--recogniser-model", "m"},
           {"--recogniser", "http://127.0.0.1", "--recogniser-model", "m", "--engine", "whisper"}})
    EXPECT_THROW(service::parseOptions(words), service::OptionError) << words.back();
}

} // namespace
} // namespace tolvera::test

/*
 * Turns each call on the analytics interface into one line of text and appends it to a log held by
 * shared pointer. Enum values go in by name and tokens as a bracketed list, so a test can compare
 * the whole log with literal text. The install function puts one fake in use as the current layer
 * and hands the same object back to the test.
 */
#include "sdk/thinking_data/fake_thinking_analytics.h"

#include "engine/object.h"

namespace vendor::thinking_analytics {
namespace {

// An empty field keeps its comma: a token without a time zone id reads "{id,url,NORMAL,Local,}",
// and no tokens at all give "[]".
std::string TokensText(const std::vector<Token>& tokens) {
  std::string text = "[";
  for (const auto& t : tokens) {
    // The opening bracket makes the size 1, so a comma goes in only from the second token on.
    if (text.size() > 1) text += ",";
    text += "{" + t.appid + "," + t.serverUrl + "," + std::string(Name(t.mode)) + "," + std::string(Name(t.timeZone)) +
            "," + t.timeZoneId + "}";
  }
  return text + "]";
}

}  // namespace

void FakeThinkingAnalytics::AddMainComponent(engine::GameObject& host) {
  _calls->push_back("AddMainComponent(" + host.Name() + ")");
}

void FakeThinkingAnalytics::SetNetworkType(NetworkType type) {
  _calls->push_back("SetNetworkType(" + std::string(Name(type)) + ")");
}

void FakeThinkingAnalytics::SetTokens(const std::vector<Token>& tokens) {
  _calls->push_back("SetTokens(" + TokensText(tokens) + ")");
}

void FakeThinkingAnalytics::StartThinkingAnalytics(const std::vector<Token>& tokens) {
  _calls->push_back("StartThinkingAnalytics(" + TokensText(tokens) + ")");
}

// A null `properties` is written as "null".
void FakeThinkingAnalytics::EnableAutoTrack(int events, const nlohmann::json& properties, const std::string& appId) {
  _calls->push_back("EnableAutoTrack(" + std::to_string(events) + "," + properties.dump() + "," + appId + ")");
}

void FakeThinkingAnalytics::SetIsPrintLog(bool print) {
  _calls->push_back(std::string("SetIsPrintLog(") + (print ? "true" : "false") + ")");
}

std::shared_ptr<FakeThinkingAnalytics> InstallFakeAnalytics(std::shared_ptr<std::vector<std::string>> calls) {
  auto fake = std::make_shared<FakeThinkingAnalytics>(std::move(calls));
  InstallAnalytics(fake);
  return fake;
}

}  // namespace vendor::thinking_analytics

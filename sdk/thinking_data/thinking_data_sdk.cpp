/*
 * Starts the analytics SDK and uploads the program's own records. A sent record travels as a
 * pointer over the wrapper's private dispatcher to a listener that set-up registers; the listener
 * writes the JSON body, builds the signed headers and starts the POST. Without that listener, or
 * without an upload address, the record goes nowhere. The address is process-wide state, shared by
 * all wrappers, while readiness and the dispatcher belong to one wrapper.
 */
#include "sdk/thinking_data/thinking_data_sdk.h"

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/settings.h"
#include "crypto/md5_encryption.h"
#include "engine/object.h"
#include "engine/player_prefs.h"
#include "engine/reset.h"
#include "engine/time.h"
#include "sdk/setting_warning.h"
#include "sdk/third_sdk.h"
#include "sdk/thinking_data/thinking_analytics.h"

namespace Ostrel::SDK {
namespace {

namespace ta = vendor::thinking_analytics;

struct UploadState {
  std::string analysisUrl;
};

// The record as one compact JSON object. Text that is not valid UTF-8 is written with
// U+FFFD in place of the bad bytes, so writing never throws.
std::string BodyOf(const IThinkingDataBase& record) {
  // Starts as an object, so a record that writes no members gives "{}" rather than "null".
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  record.WriteMembers(body);
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

ThinkingDataSDK* ThinkingDataSDK::Inst() { return detail::CachedInst<ThinkingDataSDK>(); }

std::string& ThinkingDataSDK::AnalysisUrl() { return engine::ProcessState<UploadState>().analysisUrl; }

const std::string& ThinkingDataSDK::AppIdPro() { return Settings::Current().analyticsAppId; }

void ThinkingDataSDK::Setup(SDKActionCallback callback) {
  const auto& settings = Settings::Current();
  // An empty setting brings a warning only; set-up goes on with the empty value.
  detail::WarnOnceIfEmpty("analyticsAppId", settings.analyticsAppId);
  detail::WarnOnceIfEmpty("analyticsReceiverUrl", settings.analyticsReceiverUrl);
  detail::WarnOnceIfEmpty("analyticsSignKey", settings.analyticsSignKey);

  auto& analytics = ta::Analytics();
  const auto host = engine::GameObject::Create("ThinkingData");
  analytics.AddMainComponent(*host);
  analytics.SetNetworkType(ta::NetworkType::ALL);
  const std::vector<ta::Token> tokens{
      {AppIdPro(), settings.analyticsReceiverUrl, ta::Mode::NORMAL, ta::TimeZone::Local, ""}};
  analytics.SetTokens(tokens);
  analytics.StartThinkingAnalytics(tokens);
  // The bits add up to 1 + 2 + 32 = 35; APP_CRASH (16) is left out.
  analytics.EnableAutoTrack(ta::APP_START | ta::APP_END | ta::APP_INSTALL, nullptr, "");
  analytics.SetIsPrintLog(false);

  // The callback runs before the wrapper is ready and before it listens, so a record sent from
  // inside the callback is dropped.
  if (callback) callback(SDKActionStatus::Succeed, nullptr);
  _isReady = true;
  _eventDispatcher.On(ThinkingDataEventKey, UploadListener(), this, 99, false);
}

// Removes the listener only; `_isReady` keeps its value.
void ThinkingDataSDK::OnTeardown() {
  _eventDispatcher.Off(ThinkingDataEventKey, UploadListener(), this);
}

void ThinkingDataSDK::Send(const IThinkingDataBase& data) {
  // The dispatched pointer has the static type `const IThinkingDataBase*`, exactly the type
  // `OnResp` casts to. A pointer to a derived record would not match that cast, and the record
  // would be dropped.
  _eventDispatcher.DispatchEventWith(ThinkingDataEventKey, &data);
}

std::string ThinkingDataSDK::GetMD5(std::string_view input) { return Security::MD5Encryption::MDString(input); }

IEventDispatcher::Listener ThinkingDataSDK::UploadListener() {
  return IEventDispatcher::Listener::Bind<&ThinkingDataSDK::OnResp>(this);
}

void ThinkingDataSDK::OnResp(EventArgs& eventData) {
  const auto* record = std::any_cast<const IThinkingDataBase*>(&eventData.Data);
  if (!record || !*record) return;
  const std::string& url = AnalysisUrl();
  if (url.empty()) return;  // no address yet: dropped without a word

  // The reply handler takes its own copy of this text, because it runs in a later frame, when the
  // record may be gone.
  std::string body = BodyOf(**record);
  auto headers = GetHeader((*record)->GetTableName());
  Log::I("埋点请求数据=" + body + "," + url);
  // A header value holding CR or LF is refused by the web request facility: the request is
  // not sent and the refusal (which names the header, not its value) is logged.
  Net::Http::Send(
      url, body, [body](const Net::HttpResultData&) { Log::I("ThinkingData埋点消息返回 data=" + body); }, "POST", "json",
      std::move(headers));
}

Net::Headers ThinkingDataSDK::GetHeader(const std::string& tableName) {
  const auto uuid = engine::PlayerPrefs::GetString("uuid", "");
  const auto roleId = engine::PlayerPrefs::GetString("roleId", "");
  const auto token = engine::PlayerPrefs::GetString("token", "");
  // Read once, so the `t` header and the signed text hold the same number.
  const auto t = std::to_string(engine::Time::UnixMilliseconds());
  // The signed order is t, roleId, token, uuid, key, which differs from the header order. A
  // missing preference leaves its place empty but keeps the "#" signs.
  const auto sign = GetMD5(t + "#" + roleId + "#" + token + "#" + uuid + "#" + Settings::Current().analyticsSignKey);
  return {{"TableName", tableName}, {"Flag", "Lumbra"}, {"uuid", uuid}, {"roleId", roleId},
          {"token", token},         {"t", t},           {"sign", sign}};
}

}  // namespace Ostrel::SDK

#include "launcher/get_config.h"

#include <memory>
#include <string>

#include "assets/const.h"
#include "core/log.h"
#include "core/settings.h"
#include "engine/web_request.h"
#include "launcher/app_info.h"
#include "launcher/publish_config.h"
#include "sdk/thinking_data/thinking_data.h"
#include "sdk/thinking_data/thinking_data_sdk.h"

namespace LumbraStartup {
namespace {

using Ostrel::Log;

// A successful reply. A body that does not read as a configuration with `data.props` (the
// JSON value null, malformed text, a record without them) applies nothing; its body is
// logged while the switch is still on.
void ApplyReply(const std::string& body, const engine::Handle<engine::GameObject>& logConsole) {
  const auto config = ReadPublishConfig(body);
  if (config && config->data && config->data->props) {
    const std::shared_ptr<GamePropsConfig>& props = config->data->props;
    AppInfo::GamePropsConfig() = props;
    Log::I("设置更新请求连接：" + props->cdnUrl);
    // An empty address would make every content address relative, and the update check
    // would fail for good: the built-in one stays.
    if (props->cdnUrl.empty())
      Log::W("cdnUrl is empty: the content server address stays " + Ostrel::Asset::Const::RemoteUrl());
    else
      Ostrel::Asset::Const::RemoteUrl() = props->cdnUrl;
    Ostrel::SDK::ThinkingDataSDK::AnalysisUrl() = props->serverAnalytics;
    Log::Open = props->openDebug == 1;
    if (Log::Open && logConsole) logConsole->SetActive(true);
  }
  Log::I("请求到了服务器配置===" + body);
}

}  // namespace

engine::Coroutine GetConfig(engine::Handle<engine::GameObject> logConsole) {
  Log::I("url=" + AppInfo::ConfigUrl());
  auto request = engine::WebRequest::Get(AppInfo::ConfigUrl());
  request->SetRequestHeader("Content-Type", "application/json");
  request->SetTimeout(Ostrel::Settings::Current().configTimeoutSeconds);
  request->Send();
  co_await request;
  if (request->Succeeded()) ApplyReply(request->Text(), logConsole);
  request.reset();
  Ostrel::SDK::ThinkingData::ThinkClientProgressData::ClientProgress(
      Ostrel::SDK::ThinkingData::ThinkClientProgressData::ClientStepProgress::step_webconfig, "0");
}

}  // namespace LumbraStartup

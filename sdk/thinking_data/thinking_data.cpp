/*
 * Fills the JSON bodies of analytics records and sends the start-up progress record. A derived
 * record writes its own members and then calls the base, so the table name and device id come
 * last. The device id is looked up while the body is written, not when the record is built.
 */
#include "sdk/thinking_data/thinking_data.h"

#include <nlohmann/json.hpp>

#include "sdk/thinking_data/thinking_analytics.h"
#include "sdk/thinking_data/thinking_data_sdk.h"

namespace Ostrel::SDK::ThinkingData {

std::string ThinkingDataBase::deviceId() const {
  const auto* sdk = ThinkingDataSDK::Inst();
  if (!sdk || !sdk->isReady()) return "";
  return vendor::thinking_analytics::Analytics().GetDeviceId();
}

void ThinkingDataBase::WriteMembers(nlohmann::ordered_json& body) const {
  body["tableName"] = tableName;
  body["deviceId"] = deviceId();
}

void ThinkClientProgressData::WriteMembers(nlohmann::ordered_json& body) const {
  body["progress"] = progress;
  // Both branches are made JSON values because the conditional needs one common type; the key is
  // present even when its value is null.
  body["parameter1"] = parameter1 ? nlohmann::ordered_json(*parameter1) : nlohmann::ordered_json(nullptr);
  ThinkingDataBase::WriteMembers(body);
}

void ThinkClientProgressData::ClientProgress(const std::string& progress, const std::optional<std::string>& parameter) {
  ThinkClientProgressData data;
  data.progress = progress;
  if (parameter && !parameter->empty()) data.parameter1 = parameter;
  data.tableName = "client_progress";
  if (auto* sdk = ThinkingDataSDK::Inst()) sdk->Send(data);
}

}  // namespace Ostrel::SDK::ThinkingData

/*
 * Turns a JSON reply into nested records, from the root through `data` to `props` and its server
 * list. A level is entered after a check that its JSON value is an object, so the readers below
 * can call find on it directly; a nested level that fails the check leaves its pointer null.
 * Scalar members go through the Read overloads, which write a field only on a type match.
 */
#include "launcher/publish_config.h"

#include <nlohmann/json.hpp>

namespace LumbraStartup {
namespace {

using nlohmann::json;

// Each Read keeps the field's default unless `object` has the member with the right type.
void Read(const json& object, const char* name, std::string& field) {
  if (auto it = object.find(name); it != object.end() && it->is_string()) field = it->get<std::string>();
}

void Read(const json& object, const char* name, bool& field) {
  if (auto it = object.find(name); it != object.end() && it->is_boolean()) field = it->get<bool>();
}

// Takes JSON integers only: 1 is stored, while 1.0, "1" and true leave the field as it was.
void Read(const json& object, const char* name, int32_t& field) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return;
  // The parser keeps non-negative integers as unsigned. 2147483648, one above INT32_MAX, is
  // dropped here instead of wrapping to a negative number.
  if (it->is_number_unsigned()) {
    const auto value = it->get<uint64_t>();
    if (value <= INT32_MAX) field = static_cast<int32_t>(value);
    return;
  }
  const auto value = it->get<int64_t>();
  if (value >= INT32_MIN && value <= INT32_MAX) field = static_cast<int32_t>(value);
}

// The result points into `object` and is valid only as long as that value lives.
const json* Object(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

GameServerList ReadServer(const json& object) {
  GameServerList server;
  Read(object, "name", server.name);
  Read(object, "url", server.url);
  Read(object, "ws", server.ws);
  return server;
}

std::shared_ptr<GamePropsConfig> ReadProps(const json& object) {
  auto props = std::make_shared<GamePropsConfig>();
  Read(object, "server", props->server);
  Read(object, "serverAnalytics", props->serverAnalytics);
  Read(object, "serverWs", props->serverWs);
  Read(object, "cdnUrl", props->cdnUrl);
  Read(object, "openDebug", props->openDebug);
  Read(object, "forceUpdate", props->forceUpdate);
  Read(object, "facebook", props->facebook);
  Read(object, "google", props->google);
  // Entries that are not objects are skipped, so an array of one object and the number 3 gives one
  // server.
  if (auto it = object.find("selectableServer"); it != object.end() && it->is_array())
    for (const auto& item : *it)
      if (item.is_object()) props->selectableServer.push_back(ReadServer(item));
  return props;
}

std::shared_ptr<GamePublishConfigData> ReadData(const json& object) {
  auto data = std::make_shared<GamePublishConfigData>();
  Read(object, "id", data->id);
  Read(object, "project", data->project);
  Read(object, "env", data->env);
  Read(object, "plat", data->plat);
  if (const json* props = Object(object, "props")) data->props = ReadProps(*props);
  Read(object, "cfgDefault", data->cfgDefault);
  return data;
}

}  // namespace

std::optional<GamePublishConfig> ReadPublishConfig(std::string_view body) {
  // With exceptions off, malformed text parses to a discarded value, which fails the is_object
  // check below.
  const json root = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return std::nullopt;
  GamePublishConfig config;
  Read(root, "code", config.code);
  if (const json* data = Object(root, "data")) config.data = ReadData(*data);
  return config;
}

}  // namespace LumbraStartup

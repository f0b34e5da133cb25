/*
 * Keeps the process-wide settings record and overlays it with JSON objects. LoadFile reads the
 * bytes and hands them to LoadText, which copies the current record and lets one Take call per
 * member replace what the JSON names. Since it starts from the current record, successive files
 * add up, and a name that no Take asks for is ignored.
 */
#include "core/settings.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/file_util.h"
#include "engine/reset.h"
#include "engine/web_request.h"

namespace Ostrel {
namespace {

void Take(const nlohmann::json& json, const char* name, std::string& field, const std::string& path) {
  if (!json.contains(name)) return;
  if (!json[name].is_string()) throw std::runtime_error(path + ": setting \"" + name + "\" must be a string");
  field = json[name].get<std::string>();
}

void Take(const nlohmann::json& json, const char* name, std::optional<std::string>& field, const std::string& path) {
  if (!json.contains(name)) return;
  // Null unsets an optional member; for the other overloads null is a wrong type and throws.
  if (json[name].is_null()) return field.reset();
  std::string value;
  Take(json, name, value, path);
  field = value;
}

void Take(const nlohmann::json& json, const char* name, double& field, const std::string& path) {
  if (!json.contains(name)) return;
  if (!json[name].is_number()) throw std::runtime_error(path + ": setting \"" + name + "\" must be a number");
  field = json[name].get<double>();
}

void Take(const nlohmann::json& json, const char* name, std::vector<std::string>& field, const std::string& path) {
  if (!json.contains(name)) return;
  const auto& list = json[name];
  bool texts = list.is_array();
  // Iterating a bare JSON string visits the string itself, so starting from is_array() is what
  // refuses "a.so" in place of ["a.so"]. An empty array passes and empties the field.
  for (const auto& item : list) texts = texts && item.is_string();
  if (!texts) throw std::runtime_error(path + ": setting \"" + name + "\" must be an array of strings");
  field = list.get<std::vector<std::string>>();
}

}  // namespace

Settings& Settings::Current() {
  // The web request layer asks for the extra CA bundle at every Send; it is told once
  // where to ask.
  static const bool handed =
      (engine::WebRequest::SetExtraCaBundleSource([] { return Current().extraCaBundle; }), true);
  (void)handed;
  return engine::ProcessState<Settings>();
}

void Settings::Reset() { Current() = Settings{}; }

void Settings::LoadFile(const std::string& path) {
  const auto bytes = engine::ReadFileBytes(path);
  if (!bytes) throw std::runtime_error("cannot read settings file " + path);
  LoadText(*bytes, path);
}

void Settings::LoadText(std::string_view text, const std::string& path) {
  // With exceptions off, broken text yields a discarded value, which is no object and so fails the
  // next check.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) throw std::runtime_error(path + ": settings file is not a JSON object");
  Settings s = Current();
  Take(json, "contentServerUrl", s.contentServerUrl, path);
  Take(json, "aesIv", s.aesIv, path);
  Take(json, "desFileIv", s.desFileIv, path);
  Take(json, "extraCaBundle", s.extraCaBundle, path);
  Take(json, "analyticsAppId", s.analyticsAppId, path);
  Take(json, "analyticsReceiverUrl", s.analyticsReceiverUrl, path);
  Take(json, "analyticsSignKey", s.analyticsSignKey, path);
  Take(json, "attributionDevKey", s.attributionDevKey, path);
  Take(json, "googleWebClientId", s.googleWebClientId, path);
  Take(json, "configServiceUrl", s.configServiceUrl, path);
  Take(json, "configTimeoutSeconds", s.configTimeoutSeconds, path);
  Take(json, "gameModuleName", s.gameModuleName, path);
  Take(json, "metadataModuleNames", s.metadataModuleNames, path);
  Take(json, "logConsoleName", s.logConsoleName, path);
  Take(json, "storePackage", s.storePackage, path);
  // Reached only when no Take threw; assigning in place keeps references from Current() valid.
  Current() = std::move(s);
}

}  // namespace Ostrel

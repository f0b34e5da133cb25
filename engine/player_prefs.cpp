#include "engine/player_prefs.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "engine/application.h"
#include "engine/file_util.h"
#include "engine/log.h"

namespace engine {
namespace {

using Value = std::variant<int, float, std::string>;

struct PrefsState {
  std::optional<std::map<std::string, Value>> values;
};

PrefsState& State() {
  static PrefsState state;
  return state;
}

std::map<std::string, Value>& Values() {
  auto& s = State();
  if (s.values) return *s.values;
  s.values.emplace();
  const auto bytes = ReadFileBytes(PlayerPrefs::FilePath());
  if (!bytes) return *s.values;
  const auto json = nlohmann::json::parse(*bytes, nullptr, false);
  if (!json.is_object()) {
    Debug::LogWarning("PlayerPrefs: ignoring unreadable " + PlayerPrefs::FilePath());
    return *s.values;
  }
  for (const auto& [key, v] : json.items()) {
    if (v.is_number_integer()) (*s.values)[key] = v.get<int>();
    else if (v.is_number_float()) (*s.values)[key] = v.get<float>();
    else if (v.is_string()) (*s.values)[key] = v.get<std::string>();
  }
  return *s.values;
}

void Save() {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, v] : Values()) std::visit([&](const auto& x) { json[key] = x; }, v);
  std::string error;
  if (!WriteFileAtomic(PlayerPrefs::FilePath(), json.dump(), &error)) Debug::LogError("PlayerPrefs: " + error);
}

template <class T>
T Get(const std::string& key, T fallback) {
  auto& values = Values();
  auto it = values.find(key);
  if (it == values.end()) return fallback;
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return fallback;
}

template <class T>
void Set(const std::string& key, T value) {
  Values()[key] = std::move(value);
  Save();
}

}  // namespace

namespace detail {
void ResetPlayerPrefs() { State() = PrefsState{}; }
}  // namespace detail

std::string PlayerPrefs::FilePath() { return Application::PersistentDataPath() + "/PlayerPrefs.json"; }
int PlayerPrefs::GetInt(const std::string& key, int d) { return Get<int>(key, d); }
void PlayerPrefs::SetInt(const std::string& key, int v) { Set<int>(key, v); }
float PlayerPrefs::GetFloat(const std::string& key, float d) { return Get<float>(key, d); }
void PlayerPrefs::SetFloat(const std::string& key, float v) { Set<float>(key, v); }
std::string PlayerPrefs::GetString(const std::string& key, const std::string& d) { return Get<std::string>(key, d); }
void PlayerPrefs::SetString(const std::string& key, const std::string& v) { Set<std::string>(key, v); }
bool PlayerPrefs::HasKey(const std::string& key) { return Values().count(key) > 0; }

void PlayerPrefs::DeleteKey(const std::string& key) {
  if (Values().erase(key) > 0) Save();
}

void PlayerPrefs::DeleteAll() {
  Values().clear();
  Save();
}

void PlayerPrefs::Reload() { State().values.reset(); }

}  // namespace engine

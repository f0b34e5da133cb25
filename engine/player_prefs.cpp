#include "engine/player_prefs.h"

#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <variant>

#include "engine/application.h"
#include "engine/file_util.h"
#include "engine/log.h"
#include "engine/text_encoding.h"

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

// The value a file member holds, or nothing for a type or a number the stored types cannot
// hold (a number outside their range is refused, never wrapped or made infinite).
std::optional<Value> StoredValue(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(i);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(d);
  }
  return std::nullopt;
}

std::map<std::string, Value>& Values() {
  auto& s = State();
  if (s.values) return *s.values;
  // Saves of a process killed half-way leave their siblings: the file itself is whole.
  RemoveStraySiblingsOf(PlayerPrefs::FilePath(), "write");
  const auto bytes = ReadFileBytes(PlayerPrefs::FilePath());
  if (!detail::ReadPlayerPrefsText(bytes.value_or("{}")))
    Debug::LogWarning("PlayerPrefs: ignoring unreadable " + PlayerPrefs::FilePath());
  return *s.values;
}

// Writes every value; never throws (a failed write is logged).
void Save() {
  try {
    std::string error;
    if (!WriteFileAtomic(PlayerPrefs::FilePath(), detail::PlayerPrefsText(), &error))
      Debug::LogError("PlayerPrefs: " + error);
  } catch (const std::exception& e) {
    Debug::LogError(std::string("PlayerPrefs: cannot save: ") + e.what());
  }
}

// The file is JSON, which holds UTF-8 text only: refuse anything else before it is kept.
void CheckText(const std::string& key, const std::string* value) {
  if (!IsValidUtf8(key)) throw std::invalid_argument("PlayerPrefs: a key is not valid UTF-8");
  if (value && !IsValidUtf8(*value))
    throw std::invalid_argument("PlayerPrefs: the value for key \"" + key + "\" is not valid UTF-8");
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
  if constexpr (std::is_same_v<T, std::string>) {
    CheckText(key, &value);
  } else {
    CheckText(key, nullptr);
  }
  Values()[key] = std::move(value);
  Save();
}

}  // namespace

namespace detail {
void ResetPlayerPrefs() { State() = PrefsState{}; }

bool ReadPlayerPrefsText(std::string_view text) {
  auto& values = State().values.emplace();
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return false;
  for (const auto& [key, v] : json.items()) {
    if (auto value = StoredValue(v)) {
      values[key] = std::move(*value);
    } else if (v.is_number()) {
      Debug::LogWarning("PlayerPrefs: ignoring \"" + key + "\": " + v.dump() + " is outside the range of its type");
    }
  }
  return true;
}

std::string PlayerPrefsText() {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, v] : Values()) {
    auto& member = json[key];
    std::visit([&member](const auto& x) { member = x; }, v);
  }
  // The setters let only valid UTF-8 in and the parser reads nothing else, so the
  // replacing writer is a guard that never changes a byte.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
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

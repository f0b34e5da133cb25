#pragma once
// Analytics records: what the game and the launcher hand to ThinkingDataSDK::Send. A
// record is uploaded as one compact JSON object of its members; a game record derives from
// ThinkingData::ThinkingDataBase and adds its own public members through WriteMembers.
// Main thread only.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Ostrel::SDK {

class IThinkingDataBase {
 public:
  virtual ~IThinkingDataBase() = default;
  // The table the record belongs to; sent as the "TableName" header.
  virtual std::string GetTableName() const = 0;
  // Writes the record's members into its JSON body, in their upload order (C++ has no
  // reflection to find them).
  virtual void WriteMembers(nlohmann::ordered_json& body) const = 0;
};

namespace ThinkingData {

class ThinkingDataBase : public IThinkingDataBase {
 public:
  std::string tableName;

  // The device id that the analytics SDK reports while the registered analytics wrapper is
  // ready; "" otherwise (also when no analytics wrapper is registered).
  std::string deviceId() const;
  std::string GetTableName() const override { return tableName; }

  // Writes `tableName`, then `deviceId`. A derived record overrides it: it writes its own
  // members first, then calls its base class's WriteMembers.
  void WriteMembers(nlohmann::ordered_json& body) const override;
};

// The launcher's start-up progress record (table "client_progress").
class ThinkClientProgressData : public ThinkingDataBase {
 public:
  // The step names the launcher reports; each equals its own name.
  struct ClientStepProgress {
    static constexpr char step_sdk_init[] = "step_sdk_init";
    static constexpr char step_address_dispose[] = "step_address_dispose";
    static constexpr char step_webconfig[] = "step_webconfig";
    static constexpr char step_update_complete[] = "step_update_complete";
  };

  std::string progress;
  // An optional detail, written as null while unset.
  std::optional<std::string> parameter1;

  // Writes `progress`, `parameter1`, then the base members.
  void WriteMembers(nlohmann::ordered_json& body) const override;

  // Builds a record of `progress` (with `parameter` as parameter1 unless it is absent or
  // empty, table "client_progress") and sends it through ThinkingDataSDK::Inst(); dropped
  // while no analytics wrapper is registered. May also be called on any instance, which it
  // does not use.
  static void ClientProgress(const std::string& progress, const std::optional<std::string>& parameter);
};

}  // namespace ThinkingData
}  // namespace Ostrel::SDK

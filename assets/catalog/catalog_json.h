#pragma once
// The JSON form of the catalogue records. Reading goes through JsonPull (json_pull.h), which
// fills the records as it reads the file a window at a time: a large catalogue is read at
// start-up on a phone, without the file or a parsed document in memory beside it. Writing
// uses nlohmann's ordered writer so that members appear in declaration order.
// Util::ReadJson and Util::WriteJson are the public faces.

#include <memory>
#include <string>
#include <string_view>

namespace Ostrel::Asset::detail {

// The record in the file, nullptr when the file is missing or empty. Throws
// std::runtime_error ("<path>: <reason>") on read errors and malformed JSON.
template <class T>
std::shared_ptr<T> ReadCatalogueFile(const std::string& filePath);

// The same for the text of a file; `name` stands for the file in the errors.
template <class T>
std::shared_ptr<T> ParseCatalogueText(std::string_view text, const std::string& name);

// The record's compact JSON text, file members only.
template <class T>
std::string CatalogueJsonText(const T& record);

}  // namespace Ostrel::Asset::detail

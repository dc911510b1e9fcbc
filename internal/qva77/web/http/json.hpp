#pragma once
// JSON replies and request decoding.
//
// Replies: one object and a line feed; "<", ">" and "&" inside strings are
// written as \u003c, \u003e, \u0026 so a reply can never be read as markup.
// Named records use ordered_json (members in declared order); ad hoc objects
// use json, whose members come out sorted by name.
//
// Requests: the body's first JSON value; members are matched to fields first
// exactly, then without regard to case; unknown members are ignored; a
// member of the wrong type fails the whole decode.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "internal/qva77/util/error.hpp"
#include "internal/qva77/web/http/message.hpp"

namespace qva77::web::http {

// Serialises a value with the escaping above, plus the trailing line feed.
std::string EncodeJSON(const nlohmann::json& value);
std::string EncodeJSON(const nlohmann::ordered_json& value);

// Content-Type application/json, the status, then the encoded value.
void sendJSONResponse(Response& res, const nlohmann::json& value, int status);
void sendJSONResponse(Response& res, const nlohmann::ordered_json& value, int status);
inline void sendAPIResponse(Response& res, const nlohmann::json& value, int status) {
  sendJSONResponse(res, value, status);
}
inline void sendAPIResponse(Response& res, const nlohmann::ordered_json& value, int status) {
  sendJSONResponse(res, value, status);
}
// {"error": message}
void sendJSONError(Response& res, std::string_view message, int status);
inline void sendAPIError(Response& res, std::string_view message, int status) {
  sendJSONError(res, message, status);
}

// One field of a request record.
struct Field {
  std::string_view name;
  std::variant<std::string*, std::int64_t*> target;
};

// Decodes body into the fields. An empty body, text that is not JSON, a
// value that is neither an object nor null, or a member of the wrong type is
// an error.
util::Status DecodeJSON(std::string_view body, std::span<const Field> fields);
inline util::Status DecodeJSON(std::string_view body, std::initializer_list<Field> fields) {
  return DecodeJSON(body, std::span<const Field>(fields.begin(), fields.size()));
}

}  // namespace qva77::web::http

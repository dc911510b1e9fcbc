/*
 * Writes JSON reply bodies into a Response and reads a request body into caller-supplied fields.
 * Both reply overloads go through encode, which serialises compactly and then rewrites markup
 * characters; sendJSONError builds a one-member object and reuses the same path. DecodeJSON parses
 * only the first value of the body, then walks its members, matches each one to a Field and stores
 * it through the Field's pointer via assign.
 */
#include "internal/qva77/web/http/json.hpp"

#include <limits>

namespace qva77::web::http {
namespace {

constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kJSONType = "application/json";
constexpr std::string_view kErrorMember = "error";
constexpr std::string_view kEmptyBody = "EOF";

// Runs over the already serialised text; the one extra reserved byte is for the trailing line
// feed.
std::string escapeMarkup(const std::string& dumped) {
  std::string out;
  out.reserve(dumped.size() + 1);
  for (char c : dumped) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('\n');
  return out;
}

// An indent of -1 gives compact output, ensure_ascii false keeps non-ASCII text as UTF-8, and
// invalid UTF-8 is replaced instead of throwing.
template <class J>
std::string encode(const J& value) {
  // Outside strings JSON has no "<", ">" or "&", so replacing every one is safe.
  return escapeMarkup(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

util::Status assign(const nlohmann::ordered_json& v, const Field& f) {
  if (v.is_null()) return {};  // null leaves the field as it was
  // A string field takes only a JSON string; a number or boolean there is an error.
  if (auto* s = std::get_if<std::string*>(&f.target)) {
    if (!v.is_string()) return util::Failf("json: cannot unmarshal {} into field {} of type string", v.type_name(), f.name);
    **s = v.get<std::string>();
    return {};
  }
  auto* n = std::get<std::int64_t*>(f.target);
  // An int field takes signed integers directly; floating values, strings and booleans fall
  // through to the error.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    *n = v.get<std::int64_t>();
    return {};
  }
  // Unsigned values up to INT64_MAX are converted, while 9223372036854775808 is rejected rather
  // than wrapped.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    *n = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return {};
  }
  return util::Failf("json: cannot unmarshal {} into field {} of type int", v.type_name(), f.name);
}

}  // namespace

std::string EncodeJSON(const nlohmann::json& value) { return encode(value); }
std::string EncodeJSON(const nlohmann::ordered_json& value) { return encode(value); }

void sendJSONResponse(Response& res, const nlohmann::json& value, int status) {
  res.Set(kContentType, std::string(kJSONType));
  res.status = status;
  res.body = EncodeJSON(value);
}

void sendJSONResponse(Response& res, const nlohmann::ordered_json& value, int status) {
  res.Set(kContentType, std::string(kJSONType));
  res.status = status;
  res.body = EncodeJSON(value);
}

void sendJSONError(Response& res, std::string_view message, int status) {
  nlohmann::json obj;
  // Uses the unordered json type, holding a single member named error.
  obj[std::string(kErrorMember)] = std::string(message);
  sendJSONResponse(res, obj, status);
}

util::Status DecodeJSON(std::string_view body, std::span<const Field> fields) {
  nlohmann::ordered_json value;
  try {
    // Only the first value counts, as with a streaming decoder: a non-strict
    // parse straight from the body, without copying it into a stream.
    nlohmann::detail::json_sax_dom_parser<nlohmann::ordered_json> sax(value, true);
    // The DOM builder was constructed with exceptions enabled, so a syntax error throws into the
    // catch below; strict false leaves any text after the first value unread.
    nlohmann::ordered_json::sax_parse(body.begin(), body.end(), &sax, nlohmann::ordered_json::input_format_t::json,
                                      /*strict=*/false);
  } catch (const nlohmann::json::exception& e) {
    // A body made only of blanks reports end of input instead of the parser's message.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return util::Fail(std::string(kEmptyBody));
    return util::Fail(e.what());
  }
  // A top-level null is accepted and leaves every field untouched.
  if (value.is_null()) return {};
  if (!value.is_object()) return util::Failf("json: cannot unmarshal {} into a record", value.type_name());
  util::Status first_error;
  for (const auto& [key, member] : value.items()) {
    const Field* match = nullptr;
    for (const auto& f : fields) {
      if (f.name == key) { match = &f; break; }
    }
    // An exact name wins over a case-insensitive match. With fields "id" and "ID", a member named
    // "ID" goes to the second field.
    if (!match) {
      for (const auto& f : fields) {
        if (EqualFold(f.name, key)) { match = &f; break; }
      }
    }
    if (!match) continue;
    // Only the first failure is kept; members after a bad one are still assigned before that error
    // is returned.
    if (auto r = assign(member, *match); !r && first_error) first_error = r;
  }
  return first_error;
}

}  // namespace qva77::web::http

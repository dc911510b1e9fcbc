#pragma once
// A small HTML template engine for our three pages.
//
// Understood actions: {{.Name}}, {{if .Name}}, {{if eq .Name "text"}},
// {{else}}, {{end}} and {{/* comment */}}. Every inserted value is escaped
// for where it stands: element text and attribute values get HTML escaping,
// URL attributes (href, src, action) percent-encoding as well, and values
// inside <script> become JavaScript string content (quoted when they stand
// outside a string literal). A missing value reads as the empty text.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "internal/qva77/util/error.hpp"

namespace qva77::web::http {

using TemplateValues = std::map<std::string, std::string, std::less<>>;

class Template {
 public:
  static util::Result<Template> Parse(std::string_view name, std::string_view text);
  std::string Render(const TemplateValues& values) const;
  const std::string& Name() const { return name_; }

  struct Node;

 private:
  std::string name_;
  std::shared_ptr<const Node> root_;
};

// Escapes for element text and quoted attribute values.
std::string HTMLEscape(std::string_view s);

}  // namespace qva77::web::http

#include "internal/qva77/web/http/template.hpp"

#include <cctype>
#include <vector>

#include <fmt/format.h>

namespace qva77::web::http {

enum class Context { kText, kAttr, kURLAttr, kScript, kScriptString };

// Root and if nodes own their children in then_nodes and else_nodes; the root uses only
// then_nodes.
struct Template::Node {
  enum Kind { kRoot, kLiteral, kValue, kIf } kind = kRoot;
  std::string text;        // literal text, or the value's name
  Context context = Context::kText;
  std::string cond_name;   // kIf
  bool cond_eq = false;    // kIf: compare with cond_literal
  std::string cond_literal;
  std::vector<Node> then_nodes, else_nodes;
};

namespace {

Template::Node makeNode(Template::Node::Kind kind, std::string text = {}) {
  Template::Node n;
  n.kind = kind;
  n.text = std::move(text);
  return n;
}

constexpr std::string_view kErrorFormat = "template: {}:{}: {}";

// Follows the HTML state across literal text, just enough to know where a
// value lands: inside a tag's quoted attribute, inside a script, or text.
class ContextTracker {
 public:
  // State carries over between calls, so literal text split up by actions is tracked as one
  // stream.
  void Feed(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) step(s, i);
  }
  Context Current() const {
    if (in_script_) return js_quote_ ? Context::kScriptString : Context::kScript;
    if (attr_quote_) return url_attr_ ? Context::kURLAttr : Context::kAttr;
    return Context::kText;
  }

 private:
  void step(std::string_view s, std::size_t i) {
    char c = s[i];
    // Inside a script only quotes and the closing tag matter; quoted text is skipped, with
    // backslash escapes honoured.
    if (in_script_) {
      if (js_quote_) {
        if (js_escape_) js_escape_ = false;
        else if (c == '\\') js_escape_ = true;
        else if (c == js_quote_) js_quote_ = 0;
        return;
      }
      if (c == '"' || c == '\'' || c == '`') { js_quote_ = c; return; }
      recent_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Keeps only the last nine lower-cased characters, which is enough to spot "</script".
      if (recent_.size() > 9) recent_.erase(0, recent_.size() - 9);
      // After "</script" the tracker is inside a tag named "/script", so the next '>' leaves the
      // tag without re-entering script mode.
      if (recent_.ends_with("</script")) { in_script_ = false; in_tag_ = true; tag_name_ = "/script"; }
      return;
    }
    if (!in_tag_) {
      if (c == '<') { in_tag_ = true; tag_name_.clear(); attr_name_.clear(); reading_name_ = true; }
      return;
    }
    if (attr_quote_) {
      if (c == attr_quote_) attr_quote_ = 0;
      return;
    }
    if (reading_name_) {
      // Tag names take letters, digits, '/', '!' and '-'. The first other character ends the name
      // and is processed by the steps below.
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '!' || c == '-') {
        tag_name_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return;
      }
      reading_name_ = false;
    }
    if (c == '>') {
      in_tag_ = false;
      // Only an opening script tag switches to script mode; "/script" and other names return to
      // text.
      if (tag_name_ == "script") { in_script_ = true; recent_.clear(); }
      return;
    }
    if (c == '"' || c == '\'') {
      attr_quote_ = c;
      // The kind of quoted attribute follows the last attribute name read, so href="{{.u}}" marks
      // the value as a URL attribute.
      url_attr_ = attr_name_ == "href" || attr_name_ == "src" || attr_name_ == "action";
      return;
    }
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
      // A new run of name characters starts a fresh attribute name, and any other character ends
      // the run.
      if (!in_attr_name_) { attr_name_.clear(); in_attr_name_ = true; }
      attr_name_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      in_attr_name_ = false;
    }
  }

  bool in_tag_ = false, reading_name_ = false, in_attr_name_ = false, in_script_ = false;
  bool url_attr_ = false, js_escape_ = false;
  char attr_quote_ = 0, js_quote_ = 0;
  std::string tag_name_, attr_name_, recent_;
};

std::string jsEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == '\'' || c == '"' || c == '\\' ||
        c == '`' || c == '+' || c == '=') {
      out += fmt::format("\\u{:04X}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string urlEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    // Keeps URL syntax characters including '%', so an already escaped URL passes through; other
    // bytes become lower-case %xx.
    bool keep = std::isalnum(c) || std::string_view("-_.~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  // Script URLs never come from values.
  std::string lower;
  for (char c : out) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // Checked on the escaped text in lower case. A matching scheme returns a fixed placeholder
  // instead of the value.
  if (lower.starts_with("javascript:") || lower.starts_with("data:") || lower.starts_with("vbscript:")) return "#ZgotmplZ";
  // The kept '&' and quote characters are then entity-escaped for the quoted attribute.
  return HTMLEscape(out);
}

std::string escapeFor(Context ctx, std::string_view v) {
  switch (ctx) {
    case Context::kText:
    case Context::kAttr: return HTMLEscape(v);
    case Context::kURLAttr: return urlEscape(v);
    case Context::kScriptString: return jsEscape(v);
    // Outside a script string, the value is wrapped in double quotes so it is always emitted as a
    // string literal.
    case Context::kScript: {
      std::string quoted(1, '"');
      quoted.append(jsEscape(v));
      quoted.push_back('"');
      return quoted;
    }
  }
  return HTMLEscape(v);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool validName(std::string_view s) {
  // A name is a '.' followed by one or more letters, digits or underscores: ".user_id" is valid,
  // while "." and "a.b" are not.
  if (s.size() < 2 || s[0] != '.') return false;
  for (char c : s.substr(1))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

class Parser {
 public:
  Parser(std::string_view name, std::string_view text) : name_(name), text_(text) {}

  util::Status Run(Template::Node& root) {
    // stack holds the node whose lists receive new nodes, and in_else says whether that node's
    // else list is current; the two grow and shrink together.
    std::vector<Template::Node*> stack{&root};
    std::vector<bool> in_else{false};
    std::size_t pos = 0;
    while (pos < text_.size()) {
      auto open = text_.find("{{", pos);
      auto literal = text_.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos);
      if (!literal.empty()) {
        add(stack.back(), in_else.back(), makeNode(Template::Node::kLiteral, std::string(literal)));
        // Only literal text is fed to the tracker, so values never change the HTML context. Text
        // in both branches of an if is fed in source order.
        tracker_.Feed(literal);
      }
      if (open == std::string_view::npos) break;
      auto close = text_.find("}}", open + 2);
      if (close == std::string_view::npos) return fail(open, "unclosed action");
      // Actions are trimmed, so "{{ .name }}" means the same as "{{.name}}".
      auto action = trim(text_.substr(open + 2, close - open - 2));
      pos = close + 2;
      if (action.starts_with("/*")) {
        if (!action.ends_with("*/")) return fail(open, "unclosed comment");
        continue;
      }
      if (validName(action)) {
        // The leading '.' is dropped, so {{.name}} looks up "name".
        Template::Node n = makeNode(Template::Node::kValue, std::string(action.substr(1)));
        n.context = tracker_.Current();
        add(stack.back(), in_else.back(), std::move(n));
        continue;
      }
      if (action.starts_with("if ")) {
        Template::Node n = makeNode(Template::Node::kIf);
        auto cond = trim(action.substr(3));
        if (cond.starts_with("eq ")) {
          cond = trim(cond.substr(3));
          auto sp = cond.find(' ');
          if (sp == std::string_view::npos) return fail(open, "eq needs two arguments");
          auto lhs = cond.substr(0, sp);
          // The right side must be a double-quoted literal with no escapes. {{if eq .role
          // "admin"}} stores role and admin.
          auto rhs = trim(cond.substr(sp));
          if (!validName(lhs) || rhs.size() < 2 || rhs.front() != '"' || rhs.back() != '"')
            return fail(open, fmt::format("unsupported comparison {}", cond));
          n.cond_name = std::string(lhs.substr(1));
          n.cond_eq = true;
          n.cond_literal = std::string(rhs.substr(1, rhs.size() - 2));
        } else if (validName(cond)) {
          n.cond_name = std::string(cond.substr(1));
        } else {
          return fail(open, fmt::format("unsupported condition {}", cond));
        }
        auto& list = in_else.back() ? stack.back()->else_nodes : stack.back()->then_nodes;
        list.push_back(std::move(n));
        // The new if becomes the target for the nodes that follow. Nothing is appended to the
        // parent's list while the if is on the stack, so the pointer into that list stays valid.
        stack.push_back(&list.back());
        in_else.push_back(false);
        continue;
      }
      if (action == "else") {
        // Allows only one {{else}} per if, and none at the top level.
        if (stack.size() < 2 || in_else.back()) return fail(open, "unexpected {{else}}");
        in_else.back() = true;
        continue;
      }
      if (action == "end") {
        if (stack.size() < 2) return fail(open, "unexpected {{end}}");
        stack.pop_back();
        in_else.pop_back();
        continue;
      }
      return fail(open, fmt::format("function \"{}\" not defined", action));
    }
    // An if without {{end}} is reported at the end of the text.
    if (stack.size() > 1) return fail(text_.size(), "unexpected EOF");
    return {};
  }

 private:
  static void add(Template::Node* parent, bool else_branch, Template::Node n) {
    (else_branch ? parent->else_nodes : parent->then_nodes).push_back(std::move(n));
  }
  std::unexpected<util::Error> fail(std::size_t at, std::string_view what) const {
    int line = 1;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) line += text_[i] == '\n';
    return util::Failf(fmt::runtime(kErrorFormat), name_, line, what);
  }

  std::string_view name_, text_;
  ContextTracker tracker_;
};

void render(const std::vector<Template::Node>& nodes, const TemplateValues& values, std::string& out) {
  // A missing name renders as empty text and counts as false in a plain condition.
  auto lookup = [&](const std::string& k) -> std::string_view {
    auto it = values.find(k);
    return it == values.end() ? std::string_view{} : std::string_view(it->second);
  };
  for (const auto& n : nodes) {
    switch (n.kind) {
      case Template::Node::kLiteral: out += n.text; break;
      case Template::Node::kValue: out += escapeFor(n.context, lookup(n.text)); break;
      case Template::Node::kIf: {
        auto v = lookup(n.cond_name);
        // Plain conditions treat empty, "0" and "false" as false; eq compares the whole string
        // exactly.
        bool holds = n.cond_eq ? v == n.cond_literal : !v.empty() && v != "0" && v != "false";
        render(holds ? n.then_nodes : n.else_nodes, values, out);
        break;
      }
      case Template::Node::kRoot: break;
    }
  }
}

}  // namespace

std::string HTMLEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      // NUL is replaced by a fixed three-byte UTF-8 sequence rather than emitted.
      case '\0': out += "\xEF\xBF\xBD"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

util::Result<Template> Template::Parse(std::string_view name, std::string_view text) {
  // Shared ownership lets copies of a Template share one parsed tree.
  auto root = std::make_shared<Node>();
  Parser p(name, text);
  if (auto r = p.Run(*root); !r) return std::unexpected(r.error());
  Template t;
  t.name_ = std::string(name);
  t.root_ = std::move(root);
  return t;
}

std::string Template::Render(const TemplateValues& values) const {
  std::string out;
  // The root's children are the top level. The root node itself is never rendered, which is why
  // kRoot renders nothing.
  render(root_->then_nodes, values, out);
  return out;
}

}  // namespace qva77::web::http

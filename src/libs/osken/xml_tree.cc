// expat with namespace processing: names arrive as "namespace<TAB>local".
#include "libs/osken/xml_tree.h"

#include <expat.h>


namespace osken {
namespace {

// ParseXml gives this character to expat and SplitName searches for it, so the two must agree. A
// tab cannot be part of an XML name.
constexpr char kSeparator = '\t';
constexpr std::size_t kDepthLimit = 64;
constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// "DAV:<tab>prop" becomes {"DAV:", "prop"}. A name in no namespace arrives without a tab and gets
// an empty first part.
std::pair<std::string, std::string> SplitName(const char* qualified) {
  const std::string_view name = qualified;
  const std::size_t tab = name.find(kSeparator);
  if (tab == std::string_view::npos) return {std::string(), std::string(name)};
  return {std::string(name.substr(0, tab)), std::string(name.substr(tab + 1))};
}

struct Builder {
  XML_Parser parser = nullptr;
  std::optional<XmlElement> root;
  // The path from the root to the innermost open element. The raw pointers stay valid while
  // content vectors grow, because each child lives on the heap behind its unique_ptr and only that
  // pointer moves.
  std::vector<XmlElement*> open;
  bool refused = false;
};

void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& b = *static_cast<Builder*>(data);
  // The tree is walked by recursion: a body nested deeper than any WebDAV body is refused.
  if (b.open.size() >= kDepthLimit) {
    // The size is tested before the push, so 64 elements may be open at once and the 65th is
    // refused.
    b.refused = true;
    XML_StopParser(b.parser, XML_FALSE);
    return;
  }
  XmlElement* element;
  if (b.open.empty()) {
    b.root.emplace();
    element = &*b.root;
  } else {
    XmlNode& node = b.open.back()->content.emplace_back();
    node.element = std::make_unique<XmlElement>();
    element = node.element.get();
  }
  auto [ns, local] = SplitName(name);
  element->ns = std::move(ns);
  element->name = std::move(local);
  // Expat lists names and values in turn, ended by a null. With namespace processing the xmlns
  // declarations are not among them, which is why Write has to declare namespaces itself.
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    element->attributes.emplace_back(SplitName(attributes[i]), attributes[i + 1]);
  }
  b.open.push_back(element);
}

void XMLCALL End(void* data, const XML_Char*) {
  auto& b = *static_cast<Builder*>(data);
  // After a stop inside Start, expat may still report the end of an empty element that was never
  // pushed. The pop then hits its parent, which does no harm since ParseXml drops a refused tree.
  if (!b.open.empty()) b.open.pop_back();
}

void XMLCALL Characters(void* data, const XML_Char* text, int length) {
  auto& b = *static_cast<Builder*>(data);
  if (b.open.empty()) return;
  auto& content = b.open.back()->content;
  // Expat may deliver one run of text in several calls, for example around an entity. A new node
  // is begun only at the start or after a child element, so "a&amp;b" ends as one text node.
  if (content.empty() || content.back().element) content.emplace_back();
  content.back().text.append(text, static_cast<std::size_t>(length));
}

void XMLCALL Doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& b = *static_cast<Builder*>(data);
  // The handler runs before the internal subset is read, so no entity declared there is ever
  // expanded.
  b.refused = true;
  XML_StopParser(b.parser, XML_FALSE);
}

// Text as it was parsed (valid UTF-8 without the control bytes XML forbids): the markup
// characters as entities, line ends kept.
std::string EscapeText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // A parser turns a literal carriage return into a line feed; only the character reference
      // survives being read again.
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

void AppendText(const XmlElement& element, std::string& out) {
  for (const XmlNode& node : element.content) {
    if (node.element) {
      AppendText(*node.element, out);
    } else {
      out += node.text;
    }
  }
}

void Write(const XmlElement& element, int depth, std::string& out) {
  // The prefix follows the depth, so a child never hides its parent's prefix, and siblings can
  // reuse one because its declaration ends with the element.
  const std::string prefix = "ns" + std::to_string(depth);
  // No default namespace is ever declared here, so a name without a prefix stays in no namespace.
  const std::string tag = element.ns.empty() ? element.name : prefix + ":" + element.name;
  out += "<" + tag;
  if (!element.ns.empty()) out += " xmlns:" + prefix + "=\"" + EscapeText(element.ns) + "\"";
  int index = 0;
  for (const auto& [name, value] : element.attributes) {
    if (name.first.empty()) {
      out += " " + name.second;
    } else if (name.first == kXmlNamespace) {
      // xml:lang and xml:space: that prefix is bound already, and no other may be.
      out += " xml:" + name.second;
    } else {
      // Each such attribute gets a prefix of its own: the first two at depth 1 are a1_0 and a1_1.
      const std::string own = "a" + std::to_string(depth) + "_" + std::to_string(index++);
      out += " xmlns:" + own + "=\"" + EscapeText(name.first) + "\" " + own + ":" + name.second;
    }
    out += "=\"" + EscapeText(value) + "\"";
  }
  if (element.content.empty()) {
    out += "/>";
    return;
  }
  out += ">";
  for (const XmlNode& node : element.content) {
    if (node.element) {
      Write(*node.element, depth + 1, out);
    } else {
      out += EscapeText(node.text);
    }
  }
  out += "</" + tag + ">";
}

}  // namespace

// Looks at direct children only. The pointer belongs to this tree and lives no longer than it.
const XmlElement* XmlElement::Child(std::string_view n, std::string_view local) const {
  for (const XmlNode& node : content) {
    if (node.element && node.element->Is(n, local)) return node.element.get();
  }
  return nullptr;
}

std::vector<const XmlElement*> XmlElement::Children() const {
  std::vector<const XmlElement*> children;
  for (const XmlNode& node : content) {
    if (node.element) children.push_back(node.element.get());
  }
  return children;
}

std::string XmlElement::Text() const {
  std::string text;
  AppendText(*this, text);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // For " a b\n" the first kept index is 1 and the last is 3, so three characters remain; inner
  // blanks stay.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<XmlElement> ParseXml(std::string_view document) {
  Builder b;
  b.parser = XML_ParserCreateNS(nullptr, kSeparator);
  if (b.parser == nullptr) return std::nullopt;
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, Start, End);
  XML_SetCharacterDataHandler(b.parser, Characters);
  XML_SetStartDoctypeDeclHandler(b.parser, Doctype);
  // XML_TRUE marks this as the whole document, so an empty or cut-off body fails here.
  const bool parsed = XML_Parse(b.parser, document.data(), static_cast<int>(document.size()),
                                XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(b.parser);
  if (!parsed || b.refused || !b.root) return std::nullopt;
  return std::move(b.root);
}

std::string WriteXml(const XmlElement& element) {
  std::string out;
  Write(element, 0, out);
  return out;
}

}  // namespace osken

// The XML bodies of WebDAV requests, read by expat with namespaces into a small tree, and the
// elements written back out (the dead properties a client stored) with their namespaces declared
// where they are used. A body that is no well-formed XML, that declares a document type (which a
// WebDAV body never needs, and which entity expansion would abuse) or that nests elements more
// than 64 deep has no tree.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace osken {

struct XmlElement;

// A piece of an element's content: text, or an element.
struct XmlNode {
  std::string text;
  std::unique_ptr<XmlElement> element;
};

struct XmlElement {
  std::string ns;    // the namespace name; empty for none
  std::string name;  // the local name
  // Attributes by namespace name and local name, with their values.
  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> attributes;
  std::vector<XmlNode> content;

  bool Is(std::string_view n, std::string_view local) const { return ns == n && name == local; }
  // The first child element of that name, null when none.
  const XmlElement* Child(std::string_view n, std::string_view local) const;
  // The child elements in their order.
  std::vector<const XmlElement*> Children() const;
  // The text of the element and everything in it, blanks at both ends removed.
  std::string Text() const;
};

// The root element of a document; empty when it is not well-formed or declares a document type.
std::optional<XmlElement> ParseXml(std::string_view document);

// The element written as XML, its namespaces declared on the elements that use them.
std::string WriteXml(const XmlElement& element);

}  // namespace osken

// Device answers for tests, written as element trees so that a test can take out or nil each element and attribute
// in turn, and read through the XML binding as the transport reads them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "onvif/binding/soap-context.h"

namespace ONVIF::test {

struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;
    std::string text;
    bool nil = false;

    Node(std::string elementName, std::string content) : name(std::move(elementName)), text(std::move(content)) {}
    Node(std::string elementName, std::vector<std::pair<std::string, std::string>> attrs, std::vector<Node> kids = {})
        : name(std::move(elementName)), attributes(std::move(attrs)), children(std::move(kids))
    {}

    std::string Xml() const
    {
        std::string xml = "<" + name;
        for (const auto& [attribute, value] : attributes)
            xml += " " + attribute + "=\"" + value + "\"";
        if (nil)
            return xml + " i:nil=\"true\"/>";
        xml += ">" + text;
        for (const auto& child : children)
            xml += child.Xml();
        return xml + "</" + name + ">";
    }
};

inline std::string Envelope(const std::string& body)
{
    return "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\" xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\">"
           "<e:Body>" +
           body + "</e:Body></e:Envelope>";
}

// The response record, or null when the binding refuses the answer. It lives until the context's next read.
template <typename Response>
const Response* Read(SoapContext& context, std::string& text, const Node& body, std::uint32_t operation)
{
    context.End();
    text = Envelope(body.Xml());
    if (context.BeginEnvelope(text))
        return nullptr;
    return static_cast<const Response*>(context.ReadResponse(operation));
}

// Calls check with each variant of the tree in which one element below the root is taken out or nil, or one
// attribute is taken out; the text says which.
inline void ForEachMutilation(const Node& root, const std::function<void(const Node&, const std::string&)>& check)
{
    std::vector<std::size_t> path;
    std::function<void(const Node&)> walk = [&](const Node& node) {
        const auto variant = [&](const std::function<void(Node&)>& change, const std::string& what) {
            Node copy = root;
            Node* at = &copy;
            for (const auto index : path)
                at = &at->children[index];
            change(*at);
            check(copy, what);
        };
        for (std::size_t a = 0; a < node.attributes.size(); ++a)
            variant([a](Node& n) { n.attributes.erase(n.attributes.begin() + static_cast<std::ptrdiff_t>(a)); },
                    "without the attribute " + node.attributes[a].first + " of " + node.name);
        for (std::size_t c = 0; c < node.children.size(); ++c) {
            const auto& child = node.children[c];
            variant([c](Node& n) { n.children.erase(n.children.begin() + static_cast<std::ptrdiff_t>(c)); },
                    "without " + child.name + " in " + node.name);
            variant([c](Node& n) { n.children[c].nil = true; }, "with " + child.name + " nil in " + node.name);
            path.push_back(c);
            walk(child);
            path.pop_back();
        }
    };
    walk(root);
}

} // namespace ONVIF::test

// A parsed XML document for the checks: libxml2's strict XML parser, no network, no entity
// loading; a document that is not well-formed (or not UTF-8) does not parse.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xmlcheck
{

class Doc
{
public:
    explicit Doc(const std::string& text)
        : doc_(xmlReadMemory(text.data(), static_cast<int>(text.size()), "report.xml", "UTF-8",
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               &xmlFreeDoc)
    {
    }

    bool ok() const { return doc_ != nullptr; }
    xmlNode* root() const { return doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr; }

    // Every element in document order.
    std::vector<xmlNode*> elements() const
    {
        std::vector<xmlNode*> out;
        std::function<void(xmlNode*)> walk = [&](xmlNode* n)
        {
            for (; n != nullptr; n = n->next)
            {
                if (n->type == XML_ELEMENT_NODE)
                {
                    out.push_back(n);
                    walk(n->children);
                }
            }
        };
        walk(root());
        return out;
    }

    std::vector<xmlNode*> elements(const std::string& name) const
    {
        std::vector<xmlNode*> out;
        for (xmlNode* n : elements())
        {
            if (nameOf(n) == name)
            {
                out.push_back(n);
            }
        }
        return out;
    }

    static std::string nameOf(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

    static std::optional<std::string> attribute(xmlNode* n, const char* name)
    {
        xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
        if (v == nullptr)
        {
            return std::nullopt;
        }
        std::string s(reinterpret_cast<const char*>(v));
        xmlFree(v);
        return s;
    }

    // The text of the element and all its descendants.
    static std::string text(xmlNode* n)
    {
        xmlChar* v = xmlNodeGetContent(n);
        std::string s = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return s;
    }

    static std::vector<xmlNode*> children(xmlNode* n, const std::string& name = {})
    {
        std::vector<xmlNode*> out;
        for (xmlNode* c = n->children; c != nullptr; c = c->next)
        {
            if (c->type == XML_ELEMENT_NODE && (name.empty() || nameOf(c) == name))
            {
                out.push_back(c);
            }
        }
        return out;
    }

private:
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_;
};

} // namespace xmlcheck

/*
 * Appends one line per call to a string list, each line being an indented element or one of its
 * tags. Nesting comes only from the caller pairing Open with Close and passing the indentation.
 * Values go in as they stand; numbers go through AppendInt and AppendFixed.
 */
#include "core/foundation/xml_writer.h"

#include "core/foundation/numbers.h"

namespace hm::xml {

namespace {

std::string& StartElement(TStringList& lines, std::string_view indent, std::string_view name, std::size_t extra)
{
    std::string& line = lines.emplace_back();
    // Reserves room for the closing tag as well (5 bytes for '<', '>', '<', '/', '>') plus `extra`
    // for the value, so the callers append without growing the line.
    line.reserve(indent.size() + 2 * name.size() + 5 + extra);
    line.append(indent);
    line.push_back('<');
    line.append(name);
    line.push_back('>');
    return line;
}

void EndElement(std::string& line, std::string_view name)
{
    line.append("</");
    line.append(name);
    line.push_back('>');
}

} // namespace

void Open(TStringList& lines, std::string_view indent, std::string_view name)
{
    StartElement(lines, indent, name, 0);
}

void Close(TStringList& lines, std::string_view indent, std::string_view name)
{
    std::string& line = lines.emplace_back();
    line.reserve(indent.size() + name.size() + 3);
    line.append(indent);
    EndElement(line, name);
}

void String(TStringList& lines, std::string_view indent, std::string_view name, std::string_view value)
{
    std::string& line = StartElement(lines, indent, name, value.size());
    line.append(value);
    EndElement(line, name);
}

void Int(TStringList& lines, std::string_view indent, std::string_view name, std::int64_t value)
{
    // 20 bytes hold any int64: 19 digits and a sign.
    std::string& line = StartElement(lines, indent, name, 20);
    AppendInt(line, value);
    EndElement(line, name);
}

void Float(TStringList& lines, std::string_view indent, std::string_view name, double value, int precision)
{
    std::string& line = StartElement(lines, indent, name, 24);
    AppendFixed(line, value, precision);
    EndElement(line, name);
}

void Flag(TStringList& lines, std::string_view indent, std::string_view name, bool value)
{
    // A false flag writes no line at all.
    if (!value) {
        return;
    }
    std::string& line = lines.emplace_back();
    line.append(indent);
    line.push_back('<');
    line.append(name);
    line.append("/>");
}

void Bool01(TStringList& lines, std::string_view indent, std::string_view name, bool value)
{
    Int(lines, indent, name, value ? 1 : 0);
}

} // namespace hm::xml

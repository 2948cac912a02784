#pragma once

#include "core/foundation/text_file.h"

#include <cstdint>
#include <string>
#include <string_view>

// Line helpers for the records' writers: one element per line, the indentation given by the caller
// (two blanks per level), numbers with a full stop whatever the locale.
namespace hm::xml {

// "<indent><name>"
void Open(TStringList& lines, std::string_view indent, std::string_view name);
// "<indent></name>"
void Close(TStringList& lines, std::string_view indent, std::string_view name);
// "<indent><name>value</name>", the value as it stands (escape it first where needed).
void String(TStringList& lines, std::string_view indent, std::string_view name, std::string_view value);
// "<indent><name>%d</name>"
void Int(TStringList& lines, std::string_view indent, std::string_view name, std::int64_t value);
// "<indent><name>%.*f</name>"
void Float(TStringList& lines, std::string_view indent, std::string_view name, double value, int precision = 6);
// "<indent><name/>" only when the flag is set.
void Flag(TStringList& lines, std::string_view indent, std::string_view name, bool value);
// "<indent><name>0</name>" or "...1..."
void Bool01(TStringList& lines, std::string_view indent, std::string_view name, bool value);

} // namespace hm::xml

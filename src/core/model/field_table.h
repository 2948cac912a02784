#pragma once

#include "core/foundation/numbers.h"
#include "core/foundation/xml_parser.h"
#include "core/foundation/xml_text.h"
#include "core/model/element_read.h"
#include "core/model/shared_string.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Table-driven reading of a record's child elements: the tag name is looked up once in a small
// hash table instead of being tried against every field in turn, which keeps the readers close to
// the tokenizer's speed on replies with thousands of records.
namespace hm::model {

enum class TFieldKind : std::uint8_t
{
    String,    // ReadString
    Shared,    // ReadString into a TSharedString
    Unescaped, // ReadString, then XmlUnescape
    Text,      // ReadRaw
    Int32,
    Int64,
    Float,
    Flag,   // ReadBool
    Custom, // read by the record itself
    Skip,   // not read: named so that the fields after it are found in order
};

template <typename Record> class TFieldTable
{
public:
    struct TEntry
    {
        std::string_view name;
        TFieldKind kind = TFieldKind::Custom;
        int custom = 0;
        std::string Record::*text = nullptr;
        TSharedString Record::*shared = nullptr;
        std::int32_t Record::*int32 = nullptr;
        std::int64_t Record::*int64 = nullptr;
        double Record::*real = nullptr;
        bool Record::*flag = nullptr;
    };

    static TEntry String(std::string_view name, std::string Record::*field)
    {
        return {name, TFieldKind::String, 0, field};
    }
    static TEntry Unescaped(std::string_view name, std::string Record::*field)
    {
        return {name, TFieldKind::Unescaped, 0, field};
    }
    static TEntry Text(std::string_view name, std::string Record::*field) { return {name, TFieldKind::Text, 0, field}; }
    static TEntry Shared(std::string_view name, TSharedString Record::*field)
    {
        TEntry entry{name, TFieldKind::Shared};
        entry.shared = field;
        return entry;
    }
    static TEntry Int(std::string_view name, std::int32_t Record::*field)
    {
        TEntry entry{name, TFieldKind::Int32};
        entry.int32 = field;
        return entry;
    }
    static TEntry Int(std::string_view name, std::int64_t Record::*field)
    {
        TEntry entry{name, TFieldKind::Int64};
        entry.int64 = field;
        return entry;
    }
    static TEntry Float(std::string_view name, double Record::*field)
    {
        TEntry entry{name, TFieldKind::Float};
        entry.real = field;
        return entry;
    }
    static TEntry Flag(std::string_view name, bool Record::*field)
    {
        TEntry entry{name, TFieldKind::Flag};
        entry.flag = field;
        return entry;
    }
    static TEntry Skip(std::string_view name) { return {name, TFieldKind::Skip}; }
    // `code` (above 0) is handed back by Read for the record to read the element itself.
    static TEntry Custom(std::string_view name, int code) { return {name, TFieldKind::Custom, code}; }

    TFieldTable(std::initializer_list<TEntry> entries) : m_entries(entries)
    {
        for (std::size_t i = 0; i < m_entries.size() && i < kSlots / 2; ++i) {
            std::size_t slot = SlotOf(m_entries[i].name);
            while (m_slots[slot] != 0) {
                slot = (slot + 1) % kSlots;
            }
            m_slots[slot] = static_cast<std::uint8_t>(i + 1);
        }
    }

    // Reads the element the tag token opens when it is one of the table's fields, with the typed
    // reads' rules of TXMLParser. Answers -1 when the token names no field, 0 when the field was
    // read (or its read failed), and the entry's code for a custom field, which the caller then
    // reads.
    // `next` is the entry expected next (clients send their elements in a fixed order, which the
    // tables follow); it saves the hash lookup when it is right, and is moved on past the entry read.
    [[gnu::always_inline]] int Read(TXMLParser& parser, const TXMLItem& item, Record& record, std::size_t& next) const
    {
        bool emptyForm = false;
        const TEntry* entry = Find(item, emptyForm, next);
        if (entry == nullptr) {
            return -1;
        }
        return ReadEntry(parser, item, *entry, emptyForm, record);
    }

    // When the text at the cursor opens the entry expected next as a bare tag, `<name>`, reads that
    // tag and answers the entry (with `item` set to the token NextItem would have read, and `next`
    // moved on); nullptr otherwise, with nothing read but blanks.
    [[gnu::always_inline]] const TEntry* TakeExpected(TXMLParser& parser, TXMLItem& item, std::size_t& next) const
    {
        if (next >= m_entries.size()) {
            return nullptr;
        }
        const std::string_view text = parser.GetText();
        auto at = static_cast<std::size_t>(parser.Position());
        while (at < text.size() && static_cast<unsigned char>(text[at]) < 33) {
            ++at;
        }
        const std::string_view name = m_entries[next].name;
        if (text.size() - at < name.size() + 2 || text[at] != '<' || text[at + name.size() + 1] != '>' ||
            !SameBytes(text.substr(at + 1, name.size()), name)) {
            return nullptr;
        }
        parser.SkipTo(at + name.size() + 2);
        const TEntry& entry = m_entries[next++];
        item = TXMLItem{true, entry.name, {}};
        return &entry;
    }

    // Reads the field whose opening tag `item` (its name, or its empty form) was just read: as Read.
    [[gnu::always_inline]] static int ReadEntry(TXMLParser& parser, const TXMLItem& item, const TEntry& entry,
                                                bool emptyForm, Record& record)
    {
        if (entry.kind == TFieldKind::Custom) {
            return entry.custom;
        }
        if (entry.kind == TFieldKind::Skip) {
            if (!emptyForm) {
                (void)parser.SkipValueAndClose(entry.name);
            }
            return 0;
        }
        if (entry.kind == TFieldKind::Text) {
            parser.ReadRaw(item, entry.name, record.*(entry.text));
            return 0;
        }
        const TElementText element = ReadElementText(parser, entry.name, emptyForm);
        if (entry.kind == TFieldKind::Flag) {
            // A flag takes its value even when the closing tag turns out to be missing.
            if (element.hasText) {
                record.*(entry.flag) = emptyForm || element.text != "0";
            }
        } else if (element.hasText && element.closed) {
            Store(entry, element.text, record);
        }
        return 0;
    }

private:
    static constexpr std::size_t kSlots = 128;

    static void Store(const TEntry& entry, std::string_view value, Record& record)
    {
        switch (entry.kind) {
        case TFieldKind::String:
            (record.*(entry.text)).assign(value);
            break;
        case TFieldKind::Unescaped:
            record.*(entry.text) = XmlUnescape(value);
            break;
        case TFieldKind::Shared:
            if (value != (record.*(entry.shared)).view()) {
                record.*(entry.shared) = TSharedString(value);
            }
            break;
        case TFieldKind::Int32:
            (void)ParseInt32(value, record.*(entry.int32));
            break;
        case TFieldKind::Int64:
            (void)ParseInt64(value, record.*(entry.int64));
            break;
        case TFieldKind::Float:
            (void)(ParsePlainDecimal(value, record.*(entry.real)) || ParseDouble(value, record.*(entry.real)));
            break;
        default:
            break;
        }
    }

    static std::size_t SlotOf(std::string_view name) noexcept
    {
        if (name.empty()) {
            return 0;
        }
        const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(name[i])); };
        return (name.size() * 31 + at(0) * 7 + at(name.size() / 2) * 17 + at(name.size() - 1) * 131) % kSlots;
    }

    // The entry a tag token names: the element's name, or its empty form with the slash behind.
    [[gnu::always_inline]] const TEntry* Find(const TXMLItem& item, bool& emptyForm, std::size_t& next) const noexcept
    {
        if (!item.IsTag) {
            return nullptr;
        }
        std::string_view name = item.Text;
        emptyForm = !name.empty() && name.back() == '/';
        if (emptyForm) {
            name.remove_suffix(1);
        }
        if (next < m_entries.size() && SameBytes(m_entries[next].name, name)) {
            return &m_entries[next++];
        }
        for (std::size_t slot = SlotOf(name);; slot = (slot + 1) % kSlots) {
            const std::uint8_t index = m_slots[slot];
            if (index == 0) {
                return nullptr;
            }
            if (SameBytes(m_entries[index - 1u].name, name)) {
                next = index;
                return &m_entries[index - 1u];
            }
        }
    }

    std::vector<TEntry> m_entries;
    std::array<std::uint8_t, kSlots> m_slots{};
};

// Reads child elements through `table` up to the closing tag of `record` (which is consumed);
// `custom(code, item)` reads the custom fields. True when the closing tag was reached, false when
// the text ended first. An element that names no field is stepped over whole when it holds a plain
// value; anything else is skipped token by token.
template <typename Record, typename Custom>
bool ReadFields(TXMLParser& parser, std::string_view record, const TFieldTable<Record>& table, Record& target,
                Custom&& custom)
{
    TXMLItem item;
    std::size_t next = 0;
    for (;;) {
        // The usual case first: the field the table expects next, as a bare tag.
        if (const auto* entry = table.TakeExpected(parser, item, next)) {
            if (const int code = table.ReadEntry(parser, item, *entry, false, target); code > 0) {
                custom(code, item);
            }
            continue;
        }
        if (parser.NextItem(item)) {
            return false;
        }
        const std::string_view text = item.Text;
        if (text.size() > record.size() && text.front() == '/' &&
            (text.size() == record.size() + 1 || text[record.size() + 1] == ' ') &&
            MatchesJoined(item, "/", record, {})) {
            return true;
        }
        if (!item.IsTag || text.empty() || text.front() == '/') {
            continue; // no field's name starts with a slash
        }
        const int code = table.Read(parser, item, target, next);
        if (code > 0) {
            custom(code, item);
        } else if (code < 0 && text.back() != '/') {
            // An element the record does not read: its value and closing tag go in one step.
            (void)parser.SkipValueAndClose(text);
        }
    }
    return false;
}

template <typename Record>
bool ReadFields(TXMLParser& parser, std::string_view record, const TFieldTable<Record>& table, Record& target)
{
    return ReadFields(parser, record, table, target, [](int, const TXMLItem&) {});
}

} // namespace hm::model

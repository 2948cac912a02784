/*
 * Implements the program log and the check that keeps translated printf formats usable.
 * TranslatedFormatV uses a translation only when SameConversions finds the same argument kinds in
 * the same order as in the original; ParseConversions and ArgumentKinds derive those kinds from
 * each format. TLog writes each notice to the debug file when one is open and queues it for the
 * desktop under one mutex. Past kQueueLimit it drops the oldest notice, and it calls the arrival
 * hook when the queue stops being empty. TakeNotices drains the queue together with the drop
 * count.
 */
#include "core/log/log.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"

#include <cstring>
#include <ctime>
#include <filesystem>

namespace hm {

namespace {

// The argument kind a printf conversion consumes: 'i' integers, 'u' unsigned, 'f' floating,
// 's' strings, 'c' characters, 'p' pointers; 0 for "%%". Length modifiers count as part of it.
struct TConversion
{
    int position = 0; // 1-based when written as %n$, else 0
    std::string kind;
};

bool ParseConversions(const char* format, std::vector<TConversion>& out)
{
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        // "%%" takes no argument and is skipped. A lone "%" at the end reaches the switch with the
        // terminator and fails the whole format.
        if (*p == '%') {
            continue;
        }
        TConversion conversion;
        const char* digits = p;
        int number = 0;
        while (*p >= '0' && *p <= '9') {
            number = number * 10 + (*p - '0');
            ++p;
        }
        // Digits are a position only when a "$" follows; otherwise they were a width, and p goes
        // back to scan them again. Example: in "%2$s" the position becomes 2, while in "%10d" p
        // returns to the "1".
        if (*p == '$' && p != digits) {
            conversion.position = number;
            ++p;
        } else {
            p = digits;
        }
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
            ++p;
        }
        // A "*" width or precision consumes an argument of its own; refuse such formats.
        while ((*p >= '0' && *p <= '9') || *p == '.') {
            ++p;
        }
        if (*p == '*') {
            return false;
        }
        std::string length;
        // Length modifiers stay in the kind, so "%ld" gives "li" and "%d" gives "i", and the two
        // do not match.
        while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) {
            length.push_back(*p++);
        }
        switch (*p) {
        case 'd':
        case 'i':
            conversion.kind = length + "i";
            break;
        case 'u':
        // Hex and octal read the same unsigned argument as %u, so a translation may swap among
        // them.
        case 'x':
        case 'X':
        case 'o':
            conversion.kind = length + "u";
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            conversion.kind = length + "f";
            break;
        case 's':
            conversion.kind = length + "s";
            break;
        case 'c':
            conversion.kind = length + "c";
            break;
        case 'p':
            conversion.kind = "p";
            break;
        default:
            return false; // %n and anything unknown
        }
        out.push_back(std::move(conversion));
    }
    return true;
}

// The argument kinds in argument order; empty result and false when positions are mixed or leave
// gaps.
bool ArgumentKinds(const char* format, std::vector<std::string>& kinds)
{
    std::vector<TConversion> conversions;
    if (!ParseConversions(format, conversions)) {
        return false;
    }
    // A format with no conversions passes with no kinds.
    if (conversions.empty()) {
        return true;
    }
    // The first conversion decides the style. In the plain style any positional conversion fails;
    // in the positional style a plain one fails the position test below.
    const bool positional = conversions.front().position > 0;
    if (!positional) {
        for (const auto& c : conversions) {
            if (c.position > 0) {
                return false;
            }
            kinds.push_back(c.kind);
        }
        return true;
    }
    for (const auto& c : conversions) {
        // The cap of 64 bounds the resize. Example: "%2$s %1$d" puts "s" in slot 2 and then "i" in
        // slot 1, giving {"i","s"}.
        if (c.position <= 0 || c.position > 64) {
            return false;
        }
        if (kinds.size() < static_cast<std::size_t>(c.position)) {
            kinds.resize(static_cast<std::size_t>(c.position));
        }
        auto& slot = kinds[static_cast<std::size_t>(c.position - 1)];
        // A position used twice must have the same kind both times.
        if (!slot.empty() && slot != c.kind) {
            return false;
        }
        slot = c.kind;
    }
    // A gap, such as %1$ and %3$ with no %2$, leaves an empty slot and fails the format.
    for (const auto& kind : kinds) {
        if (kind.empty()) {
            return false;
        }
    }
    return true;
}

} // namespace

bool SameConversions(const char* original, const char* translated) noexcept
{
    // Parsing allocates; any exception counts as a mismatch, so the function can stay noexcept.
    try {
        std::vector<std::string> a;
        std::vector<std::string> b;
        // Example: "%s has %d" and "%2$d in %1$s" both give {"s","i"} and match, while "%d in %s"
        // gives {"i","s"} and does not.
        return ArgumentKinds(original, a) && ArgumentKinds(translated, b) && a == b;
    } catch (...) {
        return false;
    }
}

std::string TranslatedFormatV(const char* format, std::va_list args)
{
    const char* translated = Translate(format);
    // Only a pointer that differs from format is checked; a translation that does not match falls
    // back to the original format.
    if (translated != format && !SameConversions(format, translated)) {
        translated = format;
    }
    return StrFormatV(translated, args);
}

std::string TranslatedFormat(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::string text = TranslatedFormatV(format, args);
    va_end(args);
    return text;
}

TLog::TLog(std::string debugFolder)
{
    // With no debug switch on, no file is opened, so Debugging() stays false and Add only queues
    // notices.
    if (!DebugSwitches().Any()) {
        return;
    }
    std::error_code error;
    if (!debugFolder.empty()) {
        // A failure here is ignored; fopen below then fails, and that failure is reported.
        std::filesystem::create_directories(debugFolder, error);
        m_fileName = (std::filesystem::path(debugFolder) / "debug.txt").string();
    } else {
        m_fileName = "debug.txt";
    }
    // Mode "wb" empties a file left by an earlier run.
    m_file = std::fopen(m_fileName.c_str(), "wb");
    if (m_file == nullptr) {
        // This Add finds m_file null, so the notice is only queued.
        Add({}, _("Couldn't create debug file"), llError);
    }
}

TLog::~TLog()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

void TLog::WriteDebugLine(const TLogNotice& notice) noexcept
{
    // "[computer] date time - text" in the user's date and time formats.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(notice.time);
    std::tm local{};
    char stamp[128] = "";
    // When the time cannot be converted, the stamp stays empty.
    if (localtime_r(&seconds, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%x %X", &local);
    }
    // The precision takes the view's size, so the text is printed without needing a terminator.
    std::fprintf(m_file, "[%s] %s - %.*s\r\n", notice.computer.empty() ? "---" : notice.computer.c_str(), stamp,
                 static_cast<int>(notice.text.size()), notice.text.data());
    // Each line is flushed, so the file is current even if the process ends without the destructor
    // running.
    std::fflush(m_file);
}

void TLog::Add(std::string_view computer, std::string_view text, int level) noexcept
{
    try {
        // The strings are copied before the lock is taken.
        TLogNotice notice{std::chrono::system_clock::now(), std::string(computer), std::string(text), level};
        std::lock_guard lock(m_mutex);
        if (m_file != nullptr) {
            WriteDebugLine(notice);
        }
        // Example: with 10000 notices queued, the oldest is discarded and m_dropped grows by one,
        // so the queue never holds more than kQueueLimit.
        if (m_queue.size() >= kQueueLimit) {
            m_queue.pop_front();
            ++m_dropped;
        }
        m_queue.push_back(std::move(notice));
        // The hook fires only when the queue goes from empty to one notice, so a burst of notices
        // between two drains calls it once.
        if (m_queue.size() == 1 && m_arrival) {
            m_arrival();
        }
    } catch (...) {
        // out of memory: the notice is lost, the caller goes on
    }
}

void TLog::AddFmt(std::string_view computer, int level, const char* format, ...) noexcept
{
    try {
        std::va_list args;
        va_start(args, format);
        // Translation and formatting may throw; that is swallowed here as in Add, so AddFmt keeps
        // its noexcept.
        std::string text = TranslatedFormatV(format, args);
        va_end(args);
        Add(computer, text, level);
    } catch (...) {
    }
}

void TLog::SetArrivalHook(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_arrival = std::move(hook);
}

std::vector<TLogNotice> TLog::TakeNotices(std::uint64_t* dropped)
{
    std::lock_guard lock(m_mutex);
    // The notices are moved out and the queue cleared under one lock, so a notice that arrives
    // afterwards finds the queue empty and calls the hook again.
    std::vector<TLogNotice> notices(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(m_queue.end()));
    m_queue.clear();
    if (dropped != nullptr) {
        *dropped = m_dropped;
    }
    // The count resets on every take, whether or not the caller asked for it.
    m_dropped = 0;
    return notices;
}

} // namespace hm

#pragma once

#include <string>
#include <string_view>

namespace hm {

class TIniFile;

// The waits between refreshes: the offline one between attempts on a client that does not
// answer, the online one between refreshes of a client that does. Seconds.
struct TIntervals
{
    int Offline = 15;
    int Online = 5;

    friend bool operator==(const TIntervals&, const TIntervals&) = default;
};

// The settings of one monitored computer, as "computers.ini" keeps them in one section.
struct TClientInit
{
    static constexpr int kDefaultPort = 31416;

    std::string Name;
    std::string Host;
    std::string Password;
    int Port = kDefaultPort;
    TIntervals Intervals;
    int StartDelay = 0;

    void Assign(const TClientInit& source) { *this = source; }
    // Missing or unreadable keys keep the defaults.
    static TClientInit Read(const TIniFile& ini, std::string_view section);
    // Every key but `pw`, which is written only when there is a password (and removed otherwise).
    void Write(TIniFile& ini, std::string_view section) const;

    friend bool operator==(const TClientInit&, const TClientInit&) = default;
};

} // namespace hm

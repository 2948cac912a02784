/*
 * Maps a TClientInit to and from one INI section. The key names differ from the field names: "ip"
 * holds Host, "pw" holds Password, and "rpc_interval"/"rpc_interval_off" hold the online and
 * offline intervals.
 */
#include "core/settings/client_init.h"

#include "core/settings/ini_file.h"

namespace hm {

TClientInit TClientInit::Read(const TIniFile& ini, std::string_view section)
{
    TClientInit init;
    init.Name = ini.ReadString(section, "name", "");
    init.Host = ini.ReadString(section, "ip", "");
    init.Password = ini.ReadString(section, "pw", "");
    init.Port = ini.ReadInteger(section, "port", kDefaultPort);
    // The current field is passed as the fallback, so a missing key keeps the TIntervals default
    // (5 online, 15 offline).
    init.Intervals.Online = ini.ReadInteger(section, "rpc_interval", init.Intervals.Online);
    init.Intervals.Offline = ini.ReadInteger(section, "rpc_interval_off", init.Intervals.Offline);
    init.StartDelay = ini.ReadInteger(section, "start_delay", 0);
    return init;
}

void TClientInit::Write(TIniFile& ini, std::string_view section) const
{
    ini.WriteString(section, "name", Name);
    ini.WriteString(section, "ip", Host);
    ini.WriteInteger(section, "port", Port);
    // Deleting the key keeps a cleared password from leaving the old one in the file, and Read
    // then gives "" again.
    if (Password.empty()) {
        ini.DeleteKey(section, "pw");
    } else {
        ini.WriteString(section, "pw", Password);
    }
    ini.WriteInteger(section, "rpc_interval", Intervals.Online);
    ini.WriteInteger(section, "rpc_interval_off", Intervals.Offline);
    ini.WriteInteger(section, "start_delay", StartDelay);
}

} // namespace hm

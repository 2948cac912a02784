#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hm {

class TGlobalPrefs;

// One set of the client's global preferences: the default one, or one for a named venue (home,
// work, school).
class TVenue
{
public:
    explicit TVenue(TGlobalPrefs* owner = nullptr, std::string name = {});
    TVenue(const TVenue&) = delete;
    TVenue& operator=(const TVenue&) = delete;

    const std::string& name() const noexcept { return m_name; }

    // Reads up to </venue> or </global_preferences>; false when the text ends first. The default
    // venue of a TGlobalPrefs adds each named venue it meets to its owner and reads it there.
    bool Parse(TXMLParser& parser);
    // The default venue's lines are not indented; a named one is wrapped in its venue tag.
    void Write(TStringList& lines, bool isDefault) const;
    // Every field but the name.
    void Assign(const TVenue& source);

    std::string source_project;
    std::string source_scheduler;
    std::int32_t mod_time = 0;
    bool run_on_batteries = true;
    bool run_if_user_active = true;
    std::int32_t start_hour = 0;
    std::int32_t end_hour = 0;
    std::int32_t net_start_hour = 0;
    std::int32_t net_end_hour = 0;
    bool leave_apps_in_memory = false;
    bool confirm_before_connecting = false;
    bool run_minimized = false;
    bool run_on_startup = false;
    bool hangup_if_dialed = false;
    bool dont_verify_images = false;
    double work_buf_min_days = 0.1;
    std::int32_t max_cpus = 1;
    double cpu_scheduling_period_minutes = 60;
    double disk_interval = 60;
    double disk_max_used_gb = 10;
    double disk_max_used_pct = 50;
    double disk_min_free_gb = 0.1;
    double vm_max_used_pct = 75;
    double idle_time_to_run = 3;
    double max_bytes_sec_up = 1e9;
    double max_bytes_sec_down = 1e9;
    std::int32_t proc_priority = 1; // written, never read
    std::int32_t cpu_affinity = -1;
    double cpu_usage_limit = -1;
    double ram_max_used_busy_pct = 50;
    double ram_max_used_idle_pct = 90;
    bool updated = true;

private:
    bool ReadField(TXMLParser& parser, const TXMLItem& item);
    bool OpensNamedVenues() const noexcept;

    TGlobalPrefs* m_owner;
    std::string m_name;
};

// The client's global preferences: the unnamed default venue, always item 0, then the named
// venues in the order the client sent them.
class TGlobalPrefs
{
public:
    TGlobalPrefs();
    TGlobalPrefs(const TGlobalPrefs&) = delete;
    TGlobalPrefs& operator=(const TGlobalPrefs&) = delete;

    std::size_t Count() const noexcept { return m_items.size(); }
    TVenue& operator[](std::size_t index) { return *m_items[index]; }
    const TVenue& operator[](std::size_t index) const { return *m_items[index]; }

    // Back to one default venue.
    void Reset();
    TVenue& AddVenue(std::string name);
    // The first named venue of that name; the default venue for an empty or unknown name.
    TVenue* FindVenue(std::string_view name);
    const TVenue* FindVenue(std::string_view name) const;
    // The venue of the client's host venue name.
    TVenue* CurrentVenue() { return FindVenue(m_currentVenueName); }
    const TVenue* CurrentVenue() const { return FindVenue(m_currentVenueName); }
    const std::string& CurrentVenueName() const noexcept { return m_currentVenueName; }
    void SetCurrentVenueName(std::string name) { m_currentVenueName = std::move(name); }

    // Reads the default venue and the named venues in it, up to </global_preferences>.
    bool Parse(TXMLParser& parser);
    void Write(TStringList& lines) const;
    // Copies the venues; the current venue name stays.
    void Assign(const TGlobalPrefs& source);

private:
    friend class TVenue;
    // Takes back the venue just added, after its reading failed.
    void RemoveLast(const TVenue& venue);

    std::vector<std::unique_ptr<TVenue>> m_items;
    // Name -> index of the first named venue with that name.
    std::unordered_map<std::string, std::size_t> m_byName;
    std::string m_currentVenueName;
};

} // namespace hm

/*
 * Reads, writes and copies the client's global preferences as a list of venues owned by
 * TGlobalPrefs. The default venue is item 0, and its Parse reads the whole outer block. Each named
 * <venue> tag it meets makes the owner append a new venue, which then reads its own fields up to
 * </venue>. m_byName maps a name to the index of its first venue, so lookups of an empty or
 * unknown name fall back to the default. Write puts the default fields unindented at the top, then
 * each named venue inside its own tag.
 */
#include "core/model/global_prefs.h"

#include "core/foundation/xml_writer.h"
#include "core/model/read_helpers.h"

#include <utility>

namespace hm {

TVenue::TVenue(TGlobalPrefs* owner, std::string name) : m_owner(owner), m_name(std::move(name))
{}

// A venue built without an owner never opens named venues.
bool TVenue::OpensNamedVenues() const noexcept
{
    // Only the default venue holds named ones; a venue tag inside a named venue is not followed,
    // so hostile nesting cannot recurse.
    return m_owner != nullptr && m_owner->Count() > 0 && &(*m_owner)[0] == this;
}

// Either closing tag ends the read with success, so a named venue cut off by </global_preferences>
// still counts as read.
bool TVenue::Parse(TXMLParser& parser)
{
    TXMLItem item;
    std::string name;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "venue", {}) || MatchesJoined(item, "/", "global_preferences", {})) {
            return true;
        }
        // A venue tag without a name attribute is not opened as a venue.
        if (item.IsTag && TXMLParser::Matches(item, "venue") && OpensNamedVenues() &&
            TXMLParser::GetAttribute(item, "name", name)) {
            TVenue& venue = m_owner->AddVenue(name);
            // A named venue whose text ends early is taken back, so the owner lists only venues
            // read up to a closing tag.
            if (!venue.Parse(parser)) {
                m_owner->RemoveLast(venue);
            }
            continue;
        }
        // The result is ignored: tags that match no field are stepped over.
        ReadField(parser, item);
    }
    return false;
}

bool TVenue::ReadField(TXMLParser& parser, const TXMLItem& item)
{
    using model::ReadWholeNumber;
    // Values that mean "no limit" or "default" to the client become numbers the estimates can use.
    if (ReadWholeNumber(parser, item, "max_cpus", max_cpus)) {
        // For example, 0 or -3 becomes 1, because the client uses such values to mean no limit.
        max_cpus = max_cpus <= 0 ? 1 : max_cpus;
        return true;
    }
    if (parser.ReadFloat(item, "cpu_scheduling_period_minutes", cpu_scheduling_period_minutes)) {
        // A period of 0 would be useless for scheduling, so anything below 0.0001 becomes the
        // 60-minute default.
        cpu_scheduling_period_minutes = cpu_scheduling_period_minutes < 0.0001 ? 60 : cpu_scheduling_period_minutes;
        return true;
    }
    if (parser.ReadFloat(item, "disk_interval", disk_interval)) {
        disk_interval = disk_interval < 0 ? 0 : disk_interval;
        return true;
    }
    if (parser.ReadFloat(item, "max_bytes_sec_up", max_bytes_sec_up)) {
        // For example, 0 (no limit) becomes 1e12 bytes per second, well above the 1e9 default.
        max_bytes_sec_up = max_bytes_sec_up <= 0 ? 1e12 : max_bytes_sec_up;
        return true;
    }
    if (parser.ReadFloat(item, "max_bytes_sec_down", max_bytes_sec_down)) {
        max_bytes_sec_down = max_bytes_sec_down <= 0 ? 1e12 : max_bytes_sec_down;
        return true;
    }
    return parser.ReadString(item, "source_project", source_project) ||
           parser.ReadString(item, "source_scheduler", source_scheduler) ||
           ReadWholeNumber(parser, item, "mod_time", mod_time) ||
           parser.ReadBool(item, "run_on_batteries", run_on_batteries) ||
           parser.ReadBool(item, "run_if_user_active", run_if_user_active) ||
           ReadWholeNumber(parser, item, "start_hour", start_hour) ||
           ReadWholeNumber(parser, item, "end_hour", end_hour) ||
           ReadWholeNumber(parser, item, "net_start_hour", net_start_hour) ||
           ReadWholeNumber(parser, item, "net_end_hour", net_end_hour) ||
           parser.ReadBool(item, "leave_apps_in_memory", leave_apps_in_memory) ||
           parser.ReadBool(item, "confirm_before_connecting", confirm_before_connecting) ||
           parser.ReadBool(item, "run_minimized", run_minimized) ||
           parser.ReadBool(item, "run_on_startup", run_on_startup) ||
           parser.ReadBool(item, "hangup_if_dialed", hangup_if_dialed) ||
           parser.ReadBool(item, "dont_verify_images", dont_verify_images) ||
           parser.ReadFloat(item, "work_buf_min_days", work_buf_min_days) ||
           parser.ReadFloat(item, "disk_max_used_gb", disk_max_used_gb) ||
           parser.ReadFloat(item, "disk_max_used_pct", disk_max_used_pct) ||
           parser.ReadFloat(item, "disk_min_free_gb", disk_min_free_gb) ||
           parser.ReadFloat(item, "vm_max_used_pct", vm_max_used_pct) ||
           parser.ReadFloat(item, "idle_time_to_run", idle_time_to_run) ||
           ReadWholeNumber(parser, item, "cpu_affinity", cpu_affinity) ||
           parser.ReadFloat(item, "cpu_usage_limit", cpu_usage_limit) ||
           parser.ReadFloat(item, "ram_max_used_busy_pct", ram_max_used_busy_pct) ||
           parser.ReadFloat(item, "ram_max_used_idle_pct", ram_max_used_idle_pct);
}

// A named venue's fields get four spaces and its tag two; the default venue's fields get two.
void TVenue::Write(TStringList& lines, bool isDefault) const
{
    const std::string_view prefix = isDefault ? "" : "  ";
    const std::string in = std::string(prefix) + "  ";
    if (isDefault) {
        // source_scheduler is written only alongside a non-empty source_project.
        if (!source_project.empty()) {
            xml::String(lines, in, "source_project", source_project);
            xml::String(lines, in, "source_scheduler", source_scheduler);
        }
        // mod_time belongs to the default venue alone; named venues write their tag instead.
        xml::Int(lines, in, "mod_time", mod_time);
    } else {
        lines.push_back(std::string(prefix) + "<venue name=\"" + m_name + "\">");
    }
    xml::Bool01(lines, in, "run_on_batteries", run_on_batteries);
    xml::Bool01(lines, in, "run_if_user_active", run_if_user_active);
    xml::Int(lines, in, "start_hour", start_hour);
    xml::Int(lines, in, "end_hour", end_hour);
    xml::Int(lines, in, "net_start_hour", net_start_hour);
    xml::Int(lines, in, "net_end_hour", net_end_hour);
    xml::Bool01(lines, in, "leave_apps_in_memory", leave_apps_in_memory);
    xml::Bool01(lines, in, "confirm_before_connecting", confirm_before_connecting);
    xml::Bool01(lines, in, "run_minimized", run_minimized);
    xml::Bool01(lines, in, "run_on_startup", run_on_startup);
    xml::Bool01(lines, in, "hangup_if_dialed", hangup_if_dialed);
    xml::Bool01(lines, in, "dont_verify_images", dont_verify_images);
    xml::Float(lines, in, "work_buf_min_days", work_buf_min_days);
    xml::Int(lines, in, "max_cpus", max_cpus);
    xml::Float(lines, in, "cpu_scheduling_period_minutes", cpu_scheduling_period_minutes);
    xml::Float(lines, in, "disk_interval", disk_interval);
    xml::Float(lines, in, "disk_max_used_gb", disk_max_used_gb);
    xml::Float(lines, in, "disk_max_used_pct", disk_max_used_pct);
    xml::Float(lines, in, "disk_min_free_gb", disk_min_free_gb);
    xml::Float(lines, in, "vm_max_used_pct", vm_max_used_pct);
    xml::Float(lines, in, "idle_time_to_run", idle_time_to_run);
    xml::Float(lines, in, "max_bytes_sec_up", max_bytes_sec_up);
    xml::Float(lines, in, "max_bytes_sec_down", max_bytes_sec_down);
    xml::Int(lines, in, "proc_priority", proc_priority);
    xml::Int(lines, in, "cpu_affinity", cpu_affinity);
    xml::Float(lines, in, "cpu_usage_limit", cpu_usage_limit);
    xml::Float(lines, in, "ram_max_used_busy_pct", ram_max_used_busy_pct);
    xml::Float(lines, in, "ram_max_used_idle_pct", ram_max_used_idle_pct);
    if (!isDefault) {
        xml::Close(lines, prefix, "venue");
    }
}

// The owner and name stay; every copied venue is marked updated.
void TVenue::Assign(const TVenue& source)
{
    if (&source == this) {
        return;
    }
    source_project = source.source_project;
    source_scheduler = source.source_scheduler;
    mod_time = source.mod_time;
    run_on_batteries = source.run_on_batteries;
    run_if_user_active = source.run_if_user_active;
    start_hour = source.start_hour;
    end_hour = source.end_hour;
    net_start_hour = source.net_start_hour;
    net_end_hour = source.net_end_hour;
    leave_apps_in_memory = source.leave_apps_in_memory;
    confirm_before_connecting = source.confirm_before_connecting;
    run_minimized = source.run_minimized;
    run_on_startup = source.run_on_startup;
    hangup_if_dialed = source.hangup_if_dialed;
    dont_verify_images = source.dont_verify_images;
    work_buf_min_days = source.work_buf_min_days;
    max_cpus = source.max_cpus;
    cpu_scheduling_period_minutes = source.cpu_scheduling_period_minutes;
    disk_interval = source.disk_interval;
    disk_max_used_gb = source.disk_max_used_gb;
    disk_max_used_pct = source.disk_max_used_pct;
    disk_min_free_gb = source.disk_min_free_gb;
    vm_max_used_pct = source.vm_max_used_pct;
    idle_time_to_run = source.idle_time_to_run;
    max_bytes_sec_up = source.max_bytes_sec_up;
    max_bytes_sec_down = source.max_bytes_sec_down;
    proc_priority = source.proc_priority;
    cpu_affinity = source.cpu_affinity;
    cpu_usage_limit = source.cpu_usage_limit;
    ram_max_used_busy_pct = source.ram_max_used_busy_pct;
    ram_max_used_idle_pct = source.ram_max_used_idle_pct;
    updated = true;
}

TGlobalPrefs::TGlobalPrefs()
{
    // Reset guarantees item 0 exists, which Parse, Write, Assign and FindVenue rely on.
    Reset();
}

void TGlobalPrefs::Reset()
{
    m_items.clear();
    m_byName.clear();
    m_items.push_back(std::make_unique<TVenue>(this));
}

TVenue& TGlobalPrefs::AddVenue(std::string name)
{
    const std::size_t index = m_items.size();
    if (index > 0) {
        // emplace does not overwrite, so with "home" added at index 1 and again at 2, the map
        // keeps 1.
        m_byName.emplace(name, index); // the first venue of a name wins
    }
    m_items.push_back(std::make_unique<TVenue>(this, std::move(name)));
    return *m_items.back();
}

void TGlobalPrefs::RemoveLast(const TVenue& venue)
{
    // Never removes the default venue, and only the last item.
    if (m_items.size() < 2 || m_items.back().get() != &venue) {
        return;
    }
    const std::size_t index = m_items.size() - 1;
    const auto it = m_byName.find(venue.name());
    // A duplicate name's map entry points to an earlier venue and is kept.
    if (it != m_byName.end() && it->second == index) {
        m_byName.erase(it);
    }
    m_items.pop_back();
}

TVenue* TGlobalPrefs::FindVenue(std::string_view name)
{
    // Forwards to the const overload so both share one lookup.
    return const_cast<TVenue*>(std::as_const(*this).FindVenue(name));
}

const TVenue* TGlobalPrefs::FindVenue(std::string_view name) const
{
    if (m_items.empty()) {
        return nullptr;
    }
    // An empty name skips the map and gets the default venue.
    if (!name.empty()) {
        const auto it = m_byName.find(std::string(name));
        if (it != m_byName.end()) {
            return m_items[it->second].get();
        }
    }
    return m_items.front().get();
}

bool TGlobalPrefs::Parse(TXMLParser& parser)
{
    // Nothing is cleared first: named venues already present stay, and new ones are appended after
    // them.
    return m_items.front()->Parse(parser);
}

void TGlobalPrefs::Write(TStringList& lines) const
{
    xml::Open(lines, {}, "global_preferences");
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        m_items[i]->Write(lines, i == 0);
    }
    xml::Close(lines, {}, "global_preferences");
}

void TGlobalPrefs::Assign(const TGlobalPrefs& source)
{
    if (&source == this) {
        return;
    }
    // Reset rebuilds m_byName from scratch, so the indices match the copied order; source always
    // has item 0 from its constructor.
    Reset();
    m_items.front()->Assign(*source.m_items.front());
    for (std::size_t i = 1; i < source.m_items.size(); ++i) {
        AddVenue(source.m_items[i]->name()).Assign(*source.m_items[i]);
    }
}

} // namespace hm

/*
 * Checks THMConfig, the settings file model. It covers headers stored as hex chunks, grid layouts
 * with their sort keys, window placement, toolbar and tab state, and the version upgrade run over
 * a settings folder. Most tests work on text only: they build a THMConfig with an empty file name
 * and move content through Text and SetText. The upgrade test writes real files in a sandbox and
 * calls Load. TScriptedGrid plays the grid, so each layout call's effect on the header bytes and
 * sort fields can be read back directly.
 */
#include "core/foundation/file_io.h"
#include "core/settings/hm_config.h"
#include "core/settings/layout_grid.h"
#include "core/settings/settings_upgrade.h"
#include "support/log_collector.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

// Stands in for a desktop grid: its header stream is the column count in the first byte,
// followed by whatever the grid keeps (widths and so on).
class TScriptedGrid : public TLayoutGrid
{
public:
    // Header bytes as the grid would save them; the first byte is read as the column count.
    std::string header;
    // Makes SaveHeader report failure while it still hands out the bytes.
    bool saveFails = false;
    int sortColumn = -1;
    bool sortAscending = true;
    int secondaryColumn = -1;
    bool secondaryAscending = true;

    bool SaveHeader(std::string& bytes) const override
    {
        bytes = header;
        return !saveFails;
    }
    bool LoadHeader(std::string_view bytes) override
    {
        if (HeaderColumnCount(bytes) < 0) {
            return false;
        }
        header = bytes;
        return true;
    }
    int HeaderColumnCount(std::string_view bytes) const override
    {
        // An empty header has no count and gives -1, which LoadHeader treats as unreadable and
        // refuses.
        return bytes.empty() ? -1 : static_cast<unsigned char>(bytes[0]);
    }
    int ColumnCount() const override { return HeaderColumnCount(header); }
    int SortColumn() const override { return sortColumn; }
    void SetSortColumn(int column) override { sortColumn = column; }
    bool SortAscending() const override { return sortAscending; }
    void SetSortAscending(bool ascending) override { sortAscending = ascending; }
    int SecondarySortColumn() const override { return secondaryColumn; }
    void SetSecondarySortColumn(int column) override { secondaryColumn = column; }
    bool SecondarySortAscending() const override { return secondaryAscending; }
    void SetSecondarySortAscending(bool ascending) override { secondaryAscending = ascending; }
};

std::string Bytes(std::size_t count)
{
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        // The char conversion wraps modulo 256, so the bytes start at 250 and step by 37.
        bytes.push_back(static_cast<char>(i * 37 + 250)); // every value, high bit included
    }
    return bytes;
}

TEST(HMConfig, ChunksHold32BytesEachAsUpperCaseHex)
{
    struct Case
    {
        std::size_t bytes;
        std::vector<std::size_t> digits;
    };
    // Each chunk holds 32 bytes as 64 hex digits, so 33 bytes give 64 + 2 digits and 70 bytes give
    // 64 + 64 + 12; zero bytes give a count of 0 and no chunks.
    const Case cases[] = {{0, {}}, {1, {2}}, {32, {64}}, {33, {64, 2}}, {70, {64, 64, 12}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        THMConfig config("");
        config.WriteChunks("TasksHeader", Bytes(c.bytes));
        EXPECT_EQ(config.ReadInteger("TasksHeader", "ChunkCount", -1), static_cast<int>(c.digits.size()));
        const auto keys = config.ReadSection("TasksHeader");
        // The section holds ChunkCount first, then the chunks keyed 1, 2 and so on in order.
        ASSERT_EQ(keys.size(), c.digits.size() + 1);
        for (std::size_t i = 0; i < c.digits.size(); ++i) {
            EXPECT_EQ(keys[i + 1], std::to_string(i + 1));
            const std::string hex = config.ReadString("TasksHeader", keys[i + 1], "");
            EXPECT_EQ(hex.size(), c.digits[i]);
            EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        }
        THMConfig reread("");
        reread.SetText(config.Text());
        // Read back from text in a second object with the section name in lower case, so section
        // lookup ignores case and the bytes round-trip exactly.
        EXPECT_EQ(reread.ReadChunks("tasksheader"), Bytes(c.bytes));
    }
    THMConfig config("");
    config.WriteChunks("H", std::string("\x00\xAB\xff", 3));
    EXPECT_EQ(config.ReadString("H", "1", ""), "00ABFF");
    config.WriteChunks("H", Bytes(1)); // a shorter header leaves no chunk of the longer one behind
    EXPECT_EQ(config.ReadSection("H"), (std::vector<std::string>{"ChunkCount", "1"}));
}

TEST(HMConfig, DamagedChunksAreRefused)
{
    const char* damaged[] = {
        "ChunkCount=2\n1=00\n",  // a chunk missing
        "ChunkCount=1\n1=0G\n",  // not hex
        "ChunkCount=1\n1=ABC\n", // half a byte
        "ChunkCount=-1\n",       // no count
        "ChunkCount=x\n1=00\n",  // no count
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        THMConfig config("");
        config.SetText(std::string("[GridHeader]\n") + text);
        // Any of these damaged sections makes ReadChunks return no value at all rather than a
        // partial result.
        EXPECT_FALSE(config.ReadChunks("GridHeader").has_value());
    }
    THMConfig lower("");
    // Lower-case digits are accepted on reading although writing uses upper case; a missing
    // section gives no value.
    lower.SetText("[GridHeader]\nChunkCount=1\n1=0aff\n");
    EXPECT_EQ(lower.ReadChunks("GridHeader"), std::string("\x0a\xff", 2));
    EXPECT_FALSE(lower.ReadChunks("Missing").has_value());
}

TEST(HMConfig, LayoutRoundTripWithSortKeys)
{
    test::TLogCollector log;
    TScriptedGrid saved;
    // 0x14 makes the grid report 20 columns; with the 69 further bytes the header is 70 bytes
    // long, hence the 3 chunks below.
    saved.header = std::string(1, '\x14') + Bytes(69); // 20 columns, 70 bytes
    saved.sortColumn = 5;
    saved.sortAscending = false;
    saved.secondaryColumn = 2;
    saved.secondaryAscending = false;
    THMConfig config("");
    // SaveLayoutEx also stores the secondary sort keys, while SaveLayout stores only the primary
    // ones, as the check on OverallUsage shows.
    config.SaveLayoutEx(saved, "Tasks");
    config.SaveLayout(saved, "OverallUsage");
    EXPECT_EQ(config.ReadInteger("TasksHeader", "ChunkCount", 0), 3);
    // A descending sort is stored as 0.
    EXPECT_EQ(config.ReadString("Tasks", "SortDirection", ""), "0");
    EXPECT_EQ(config.ReadString("Tasks", "SecSortColumn", ""), "2");
    EXPECT_FALSE(config.ValueExists("OverallUsage", "SecSortColumn"));

    TScriptedGrid same;
    same.header = std::string(1, '\x14');
    TScriptedGrid wider;
    wider.header = std::string(1, '\x15');
    // A layout fits when its stored header has the grid's column count: 20 matches, 21 does not,
    // and a name never saved always fits.
    EXPECT_TRUE(config.LayoutFits(same, "Tasks"));
    EXPECT_FALSE(config.LayoutFits(wider, "Tasks"));
    EXPECT_TRUE(config.LayoutFits(wider, "NeverSaved"));

    config.LoadLayoutEx(same, "Tasks");
    EXPECT_EQ(same.header, saved.header);
    EXPECT_EQ(same.sortColumn, 5);
    EXPECT_FALSE(same.sortAscending);
    EXPECT_EQ(same.secondaryColumn, 2);
    EXPECT_FALSE(same.secondaryAscending);
    // A clean load writes nothing to the log.
    EXPECT_TRUE(log.Lines().empty());

    // Without sort keys the grid keeps its own sort.
    TScriptedGrid plain;
    plain.sortColumn = 3;
    plain.secondaryColumn = 1;
    // A section with no saved sort keys leaves the grid's own sort columns in place.
    config.LoadLayoutEx(plain, "Unknown");
    EXPECT_EQ(plain.sortColumn, 3);
    EXPECT_EQ(plain.secondaryColumn, 1);
}

TEST(HMConfig, HeaderFailuresAreLoggedAndLeaveTheGridAlone)
{
    test::TLogCollector log;
    THMConfig config("");
    // ZZ is not hex, so the stored header cannot be read, while SortColumn is valid.
    config.SetText("[MessagesHeader]\nChunkCount=1\n1=ZZ\n[Messages]\nSortColumn=4\n");
    TScriptedGrid grid;
    grid.header = "\x03"
                  "abc";
    // An unreadable stored header does not count as a mismatch, so the layout still fits.
    EXPECT_TRUE(config.LayoutFits(grid, "Messages"));
    // The header load fails and is logged and the grid keeps its bytes, yet the sort column is
    // still applied.
    config.LoadLayout(grid, "Messages");
    EXPECT_EQ(grid.header, "\x03"
                           "abc");
    EXPECT_EQ(grid.sortColumn, 4);
    EXPECT_TRUE(log.Contains("Couldn't read header of Messages"));

    log.Clear();
    grid.saveFails = true;
    // With SaveHeader failing, no StatusHeader section is written, but the sort keys are saved
    // anyway.
    config.SaveLayout(grid, "Status");
    EXPECT_TRUE(log.Contains("Couldn't write header of Status"));
    EXPECT_FALSE(config.SectionExists("StatusHeader"));
    EXPECT_TRUE(config.ValueExists("Status", "SortColumn"));
}

TEST(HMConfig, WindowPlacesToolbarsAndTabs)
{
    THMConfig config("");
    // With nothing stored, the defaults come back: top 100, 800 by 500, split 120.
    const TMainWindowState fresh = config.ReadMainWindowState();
    EXPECT_EQ(fresh.Bounds.Top, 100);
    EXPECT_EQ(fresh.Bounds.Width, 800);
    EXPECT_EQ(fresh.Bounds.Height, 500);
    EXPECT_EQ(fresh.DiskOverallSplit, 120);
    EXPECT_EQ(config.ReadWindowBounds("ClientConfig", {0, 0, 600, 500}, false).Width, 600);

    TMainWindowState state;
    // The initialisers run Top, Left, Width, Height, as Left reads back as 20.
    state.Bounds = {10, 20, 1024, 768};
    state.WindowState = 2;
    state.Tab = 3;
    // With false the bounds are not written, as no Top appears; the second call, with true, writes
    // them.
    config.WriteMainWindowState(state, false);
    EXPECT_FALSE(config.ValueExists("Program", "Top"));
    config.WriteMainWindowState(state, true);
    config.WriteWindowBounds("ClientConfig", {1, 1, 640, 480}, false);
    // Appends a second WindowState=7, which reads back as 0, neither 7 nor the 2 written above.
    config.SetText(config.Text() + "[Program]\nWindowState=7\n");
    const TMainWindowState reread = config.ReadMainWindowState();
    EXPECT_EQ(reread.Bounds.Left, 20);
    EXPECT_EQ(reread.Bounds.Height, 768);
    EXPECT_EQ(reread.WindowState, 0);
    EXPECT_EQ(reread.Tab, 3);
    // Bounds written with false are not kept as ClientConfigTop in [Program], yet they still read
    // back.
    EXPECT_FALSE(config.ValueExists("Program", "ClientConfigTop"));
    EXPECT_EQ(config.ReadWindowBounds("ClientConfig", {}, false).Height, 480);

    const std::string dock = Bytes(100);
    // Toolbar state goes into a section named tb_ plus the toolbar name and reads back byte for
    // byte; an unknown toolbar gives no value.
    config.WriteToolbarState("MainWindow", dock);
    EXPECT_TRUE(config.SectionExists("tb_MainWindow"));
    EXPECT_EQ(config.ReadToolbarState("MainWindow"), dock);
    EXPECT_FALSE(config.ReadToolbarState("Other").has_value());

    config.WriteTabOrder({"tabitemWork", "tabitemProjects"});
    // The second write replaces the whole order instead of merging with the first.
    config.WriteTabOrder({"tabitemHosts", "tabitemWork"});
    EXPECT_EQ(config.ReadTabOrder(), (std::vector<std::string>{"tabitemHosts", "tabitemWork"}));
    EXPECT_EQ(config.ReadString("tabs", "tabitemHosts", ""), "-1");
}

TEST(HMConfig, UpgradeRuleOnAFolder)
{
    struct Case
    {
        const char* file; // nullptr: no settings file
        bool changed;
        bool keepsTaskPriority;
    };
    // Only the version found before the upgrade decides the outcome: 1.4.2 or no file means no
    // change, 1.4.1 changes and drops taskpriority, and 1.3.9 or a missing Version changes but
    // keeps it.
    const Case cases[] = {
        {nullptr, false, true},
        {"[Program]\r\nVersion=1.4.2\r\n", false, true},
        {"[Program]\r\nVersion=1.4.1\r\n", true, false},
        {"[Program]\r\nVersion=1.3.9\r\n", true, true},
        {"[Program]\r\nTop=1\r\n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "none");
        test::TSandbox box;
        test::TLogCollector log;
        // filter.ini sits beside the settings file, and the upgrade deletes it exactly when it
        // reports a change.
        ASSERT_TRUE(WriteFileAtomic(box.File("filter.ini"), "[Filter]\r\n"));
        THMConfig config(box.File("hivemeter.ini"));
        if (c.file) {
            ASSERT_TRUE(WriteFileAtomic(config.FileName(),
                                        std::string(c.file) +
                                            "[taskpriority]\r\n0=1\r\n[DesignSetup]\r\nSortColumn=1\r\n"
                                            "[DesignSetupHeader]\r\nChunkCount=0\r\n[Tasks]\r\nSortColumn=2\r\n"));
            ASSERT_TRUE(config.Load());
        } else {
            // With no file, Load fails and the sections are written in memory only, so there is no
            // DesignSetupHeader and no Tasks section.
            ASSERT_FALSE(config.Load());
            config.WriteInteger("taskpriority", "0", 1);
            config.WriteInteger("DesignSetup", "SortColumn", 1);
        }
        // On a change the upgrade removes DesignSetup and its header section but keeps Tasks, and
        // logs the old and new version.
        const TVersionChange change = ApplyVersionChange(config, "1.4.2", box.Path());
        EXPECT_EQ(change.Changed, c.changed);
        EXPECT_EQ(ReadWholeFile(box.File("filter.ini")).has_value(), !c.changed);
        EXPECT_EQ(config.SectionExists("DesignSetup"), !c.changed);
        EXPECT_EQ(config.SectionExists("DesignSetupHeader"), c.file && !c.changed);
        EXPECT_EQ(config.SectionExists("taskpriority"), c.keepsTaskPriority);
        EXPECT_EQ(config.SectionExists("Tasks"), c.file != nullptr);
        EXPECT_EQ(log.Contains("Version update: " + change.Previous + " -> 1.4.2"), c.changed);
        EXPECT_EQ(config.ReadVersion(), change.Previous); // the new version is written at the end
    }
}

} // namespace
} // namespace hm

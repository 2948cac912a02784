/*
 * Checks how colour entry lists are built per style, and how the colour box widget selects colours
 * and draws swatches. ColorBoxEntries turns a style bit set plus a custom colour into an ordered
 * list of named entries. These tests pin down that list's size, order and naming for each flag.
 * TXColorBox fills its items from those entries and from an owner's provider callback, and it
 * keeps the selected colour when the list is rebuilt. A picker callback serves the custom entry
 * when it is activated. SwatchFrameColor chooses the frame drawn around a swatch.
 */
#include "gui/settings/x_color_box.h"

#include <QSignalSpy>
#include <QTest>

namespace hm {
namespace {

// Keeps only the names, in order, so a whole entry list can be compared against a QStringList with
// one QCOMPARE.
QStringList Names(const std::vector<TColorBoxEntry>& entries)
{
    QStringList names;
    for (const TColorBoxEntry& entry : entries) {
        names << entry.name;
    }
    return names;
}

class ColorBoxTest : public QObject
{
    Q_OBJECT

private slots:
    // Each style flag adds its own group of entries. cbPrettyNames switches the names from
    // constant identifiers such as clBlack to readable ones.
    void entriesPerStyle()
    {
        const QStringList standard = {"Black",  "Maroon", "Green", "Olive",  "Navy", "Purple",  "Teal", "Gray",
                                      "Silver", "Red",    "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};
        QCOMPARE(Names(ColorBoxEntries(cbStandardColors | cbPrettyNames, clBlack)), standard);

        // Without cbPrettyNames the names are constant identifiers. Standard plus extended gives
        // 16 + 4 = 20 entries, so the last one is the last extended colour.
        const auto constants = Names(ColorBoxEntries(cbStandardColors | cbExtendedColors, clBlack));
        QCOMPARE(constants.size(), 20);
        QCOMPARE(constants.front(), QStringLiteral("clBlack"));
        QCOMPARE(constants.back(), QStringLiteral("clMedGray"));

        // There are 30 system colours. Their entries carry system constants such as clWindow as
        // their colour, not a plain RGB value.
        const auto system = ColorBoxEntries(cbSystemColors | cbPrettyNames, clBlack);
        QCOMPARE(static_cast<int>(system.size()), 30);
        QCOMPARE(system.front().name, QStringLiteral("Scroll Bar"));
        QCOMPARE(system[5].name, QStringLiteral("Window Background"));
        QCOMPARE(system[5].color, clWindow);
        QCOMPARE(system.back().name, QStringLiteral("Menu Bar"));

        // The default style: standard, extended and system colours, without none and default.
        const auto all = ColorBoxEntries(cbStandardColors | cbExtendedColors | cbSystemColors, clBlack);
        // The count works out as 16 standard + 4 extended + 30 system = 50. None and Default are
        // added only through their own flags.
        QCOMPARE(static_cast<int>(all.size()), 50);

        // "None" stays when asked for, also without the system colours.
        QCOMPARE(Names(ColorBoxEntries(cbExtendedColors | cbIncludeNone | cbPrettyNames, clBlack)),
                 QStringList({"Money Green", "Sky Blue", "Cream", "Medium Gray", "None"}));
        // Flags that add only None and Default give exactly those two entries, in that order, with
        // no colour groups.
        QCOMPARE(Names(ColorBoxEntries(cbIncludeNone | cbIncludeDefault | cbPrettyNames, clBlack)),
                 QStringList({"None", "Default"}));

        // The custom entry comes first, ahead of the 16 standard ones (17 in all). It is marked
        // custom and carries the colour passed as the second argument.
        const auto custom = ColorBoxEntries(cbCustomColor | cbStandardColors, RgbColor(1, 2, 3));
        QCOMPARE(static_cast<int>(custom.size()), 17);
        QVERIFY(custom.front().custom);
        QCOMPARE(custom.front().name, QStringLiteral("Custom..."));
        QCOMPARE(custom.front().color, RgbColor(1, 2, 3));

        // ColorBoxEntries alone never produces owner entries, so this flag on its own yields an
        // empty list.
        QVERIFY(ColorBoxEntries(cbCustomColors, clBlack).empty()); // only the owner's entries
    }

    // Setting the style rebuilds the items and calls the provider, which appends entries through
    // the reference it is given. Selection then follows the colour value, not the index.
    void ownerEntriesAndSelection()
    {
        TXColorBox box;
        box.SetColorProvider([](std::vector<TColorBoxEntry>& entries) {
            entries.push_back({QStringLiteral("Mine"), RgbColor(9, 9, 9), false});
        });
        box.SetStyle(cbCustomColors);
        QCOMPARE(box.count(), 1);
        QCOMPARE(box.itemText(0), QStringLiteral("Mine"));

        box.SetStyle(cbStandardColors | cbPrettyNames);
        // SetSelected looks the colour up among the items, so 255,0,0 lands on the entry named
        // Red.
        box.SetSelected(RgbColor(255, 0, 0));
        QCOMPARE(box.currentText(), QStringLiteral("Red"));
        QCOMPARE(box.Selected(), RgbColor(255, 0, 0));
        box.SetStyle(cbStandardColors | cbExtendedColors | cbPrettyNames); // the list is rebuilt, red stays
        QCOMPARE(box.Selected(), RgbColor(255, 0, 0));
        box.SetSelected(RgbColor(1, 2, 3)); // not listed
        // An unlisted colour leaves no item current, so Selected reports kNoSelection rather than
        // the colour that was asked for.
        QCOMPARE(box.Selected(), TXColorBox::kNoSelection);

        box.SetStyle(cbStandardColors | cbCustomColor | cbPrettyNames);
        // With a custom entry present, an unlisted colour goes into that entry at index 0 instead
        // of being dropped.
        box.SetSelected(RgbColor(1, 2, 3)); // becomes the custom colour
        QCOMPARE(box.currentIndex(), 0);
        QCOMPARE(box.Selected(), RgbColor(1, 2, 3));
        // A colour that has a named entry selects that entry even though the custom entry exists.
        box.SetSelected(clBlack); // the named entry, not the custom one
        QCOMPARE(box.currentText(), QStringLiteral("Black"));
    }

    // Activating the custom entry hands its current colour to the picker by reference. The picker
    // writes its choice back and returns whether it was accepted.
    void customColourThroughThePicker()
    {
        TXColorBox box;
        box.SetStyle(cbStandardColors | cbCustomColor | cbPrettyNames);
        QSignalSpy chosen(&box, &TXColorBox::colorSelected);
        bool accept = true;
        TColor offered = clNone;
        // The picker captures by reference, so the test can flip accept between activations and
        // read what the box offered.
        box.SetColorPicker([&](TColor& color) {
            offered = color;
            color = RgbColor(12, 34, 56);
            return accept;
        });
        box.SetSelected(RgbColor(200, 100, 50));
        // activated is emitted directly, as a user's choice would emit it, to reach the box's
        // handler without mouse input.
        emit box.activated(0);
        QCOMPARE(offered, RgbColor(200, 100, 50)); // the custom colour preset
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.front().front().value<TColor>(), RgbColor(12, 34, 56));
        QCOMPARE(box.Selected(), RgbColor(12, 34, 56));

        accept = false;
        // A refused pick emits no colorSelected and leaves no current item, so Selected then
        // reports kNoSelection.
        emit box.activated(0);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(box.currentIndex(), -1);
        QCOMPARE(box.Selected(), TXColorBox::kNoSelection);

        box.setCurrentIndex(3); // a named entry chosen
        emit box.activated(3);
        QCOMPARE(chosen.count(), 2);
        // A named entry reports the colour stored in its item data under Qt::UserRole + 1.
        QCOMPARE(box.Selected(), box.itemData(3, Qt::UserRole + 1).toInt());
    }

    // With the flag set, light colours get a black frame and dark ones a white frame. With it
    // cleared, only a light enough colour gets black, and any other colour is framed in itself.
    void swatchFrame()
    {
        QCOMPARE(SwatchFrameColor(QColor(255, 255, 176), false), QColor(Qt::black));
        QCOMPARE(SwatchFrameColor(QColor(255, 255, 176), true), QColor(Qt::black));
        QCOMPARE(SwatchFrameColor(QColor(0, 0, 128), true), QColor(Qt::white));
        QCOMPARE(SwatchFrameColor(QColor(0, 0, 128), false), QColor(0, 0, 128));
        QCOMPARE(SwatchFrameColor(QColor(192, 192, 192), false), QColor(192, 192, 192)); // not above 192

        TXColorBox box;
        box.SetStyle(cbIncludeNone | cbIncludeDefault | cbPrettyNames);
        // The None and Default swatches, items 0 and 1, are drawn in whatever colours these
        // setters provide.
        box.SetNoneColorColor(RgbColor(10, 10, 10));
        box.SetDefaultColorColor(RgbColor(20, 20, 20));
        QCOMPARE(box.SwatchColor(0), QColor(10, 10, 10));
        QCOMPARE(box.SwatchColor(1), QColor(20, 20, 20));
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::ColorBoxTest)
#include "color_box_test.moc"

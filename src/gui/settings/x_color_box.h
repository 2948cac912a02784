#pragma once

#include "core/settings/color_value.h"
#include "gui/foundation/color_codec.h"

#include <functional>
#include <vector>

#include <QComboBox>

namespace hm {

// What a colour box lists.
enum TColorBoxOption
{
    cbStandardColors = 0x01, // the 16 standard colours
    cbExtendedColors = 0x02, // money green, sky blue, cream, medium gray
    cbSystemColors = 0x04,
    cbIncludeNone = 0x08,
    cbIncludeDefault = 0x10,
    cbCustomColor = 0x20,  // a "Custom..." entry that opens the colour dialog
    cbPrettyNames = 0x40,  // translated names instead of the constants' names
    cbCustomColors = 0x80, // the owner adds entries (SetColorProvider)
};
Q_DECLARE_FLAGS(TColorBoxStyle, TColorBoxOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TColorBoxStyle)

struct TColorBoxEntry
{
    QString name;
    TColor color = clBlack;
    bool custom = false; // the "Custom..." entry
};

// The built-in entries of a style, in the box's order ("Custom..." first with `customColor`).
std::vector<TColorBoxEntry> ColorBoxEntries(TColorBoxStyle style, TColor customColor);
// The frame of a swatch: black around a light colour (a channel above 192), else white when the
// entry is drawn selected, else the colour itself.
QColor SwatchFrameColor(const QColor& swatch, bool selected);

// The colour picker of the preferences: a drop-down list of named colours with swatches.
class TXColorBox : public QComboBox
{
    Q_OBJECT

public:
    // What Selected() answers while no entry is selected.
    static constexpr TColor kNoSelection = 0x7FFFFFFF;

    explicit TXColorBox(QWidget* parent = nullptr);

    TColorBoxStyle Style() const { return m_style; }
    void SetStyle(TColorBoxStyle style);
    TColor Selected() const;
    void SetSelected(TColor color);
    TColor CustomColor() const { return m_customColor; }
    TColor DefaultColorColor() const { return m_defaultColorColor; }
    void SetDefaultColorColor(TColor color);
    TColor NoneColorColor() const { return m_noneColorColor; }
    void SetNoneColorColor(TColor color);
    // The colour an entry paints its swatch with.
    QColor SwatchColor(int index) const;

    // Adds the owner's entries when cbCustomColors is in the style.
    using TColorProvider = std::function<void(std::vector<TColorBoxEntry>&)>;
    void SetColorProvider(TColorProvider provider);
    // Asks for a custom colour; the default opens the desktop's colour dialog. Answers false on
    // cancel.
    using TColorPicker = std::function<bool(TColor& color)>;
    void SetColorPicker(TColorPicker picker) { m_picker = std::move(picker); }

signals:
    // The user chose a colour (also a custom one through the dialog).
    void colorSelected(hm::TColor color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Populate();
    void EntryActivated(int index);
    bool IsCustomEntry(int index) const;

    TColorBoxStyle m_style = cbStandardColors | cbExtendedColors | cbSystemColors;
    TColor m_selected = clBlack;
    TColor m_customColor = clBlack;
    TColor m_defaultColorColor = clBlack;
    TColor m_noneColorColor = clBlack;
    TColorProvider m_provider;
    TColorPicker m_picker;
    TColorCodec m_colors;
};

} // namespace hm

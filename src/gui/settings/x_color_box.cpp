/*
 * Implements the colour drop-down. ColorBoxEntries turns a style's flags into a list of named
 * colours. Populate loads that list, plus any owner entries, into the combo's items, storing each
 * colour and a custom flag in item data roles. A delegate for the popup and paintEvent for the
 * closed box both draw through PaintEntry. SetSelected finds an item for a colour and falls back
 * to putting the colour into the "Custom..." entry. EntryActivated reports user choices through
 * colorSelected and opens a picker for the custom entry.
 */
#include "gui/settings/x_color_box.h"

#include "gui/foundation/qt_text.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace hm {

namespace {

// Item data roles just past Qt::UserRole: one holds the TColor as an int, the other marks the
// "Custom..." entry. Every colour lookup in this file reads one of these two roles.
constexpr int kColorRole = Qt::UserRole + 1;
constexpr int kCustomRole = Qt::UserRole + 2;
// Positions in NamedColors() order: positions 0-15 count as standard colours and 16-19 as extended
// ones, so the filter in ColorBoxEntries depends on that list's order.
constexpr int kStandardCount = 16;
constexpr int kExtendedCount = 4;

// "clMoneyGreen" gives "Money Green".
QString DerivedName(const char* constant)
{
    // Only a leading "cl" is stripped; a space then goes before each capital after the first
    // character. For example, "clMoneyGreen" becomes "MoneyGreen", which becomes "Money Green".
    QString name = QString::fromLatin1(constant);
    if (name.startsWith(QLatin1String("cl"))) {
        name.remove(0, 2);
    }
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        if (i > 0 && name[i].isUpper()) {
            out += QLatin1Char(' ');
        }
        out += name[i];
    }
    return out;
}

void PaintEntry(QPainter& painter, const QRect& rect, const QColor& swatch, const QString& name, bool selected,
                const QPalette& palette)
{
    painter.fillRect(rect, palette.color(selected ? QPalette::Highlight : QPalette::Base));
    // The swatch is a square as tall as the row, inset by 1 px. For a rect at 0,0 that is 100x16,
    // the square spans 1..14, and the text starts at x=20 with width 99-14-5=80.
    const QRect square = QRect(rect.left(), rect.top(), rect.height(), rect.height()).adjusted(1, 1, -1, -1);
    painter.fillRect(square, swatch);
    painter.setPen(SwatchFrameColor(swatch, selected));
    painter.setBrush(Qt::NoBrush);
    // drawRect with a pen covers one pixel more to the right and bottom, so the square is shrunk
    // by one to keep the frame on the filled area.
    painter.drawRect(square.adjusted(0, 0, -1, -1));
    painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect text(square.right() + 1 + 5, rect.top(), rect.right() - square.right() - 5, rect.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
}

class TSwatchDelegate : public QStyledItemDelegate
{
public:
    explicit TSwatchDelegate(TXColorBox* box) : QStyledItemDelegate(box), m_box(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // PaintEntry changes the pen and brush on the view's shared painter, so they are saved and
        // restored around it.
        painter->save();
        PaintEntry(*painter, option.rect, m_box->SwatchColor(index.row()), index.data(Qt::DisplayRole).toString(),
                   option.state.testFlag(QStyle::State_Selected), option.palette);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Widens the default hint by one row height for the swatch plus the 5 px gap, and keeps
        // rows at least 16 px tall.
        return QSize(size.width() + size.height() + 5, std::max(size.height(), 16));
    }

private:
    TXColorBox* m_box;
};

} // namespace

std::vector<TColorBoxEntry> ColorBoxEntries(TColorBoxStyle style, TColor customColor)
{
    std::vector<TColorBoxEntry> entries;
    // A style that is exactly cbCustomColors lists no built-in colours at all. Any other
    // combination runs the filter below.
    if (style != TColorBoxStyle(cbCustomColors)) {
        const bool pretty = style.testFlag(cbPrettyNames);
        int position = 0;
        for (const TNamedColor& named : NamedColors()) {
            // The position counts every named colour, including skipped ones, so the standard and
            // extended ranges refer to places in NamedColors(), not in the output.
            const int at = position++;
            const TColorKind kind = ColorKind(named.value);
            // Each kind is kept only when its flag is set. RGB colours at positions 0-15 need
            // cbStandardColors and 16-19 need cbExtendedColors; RGB colours from position 20 on
            // are always kept.
            if ((kind == TColorKind::None && !style.testFlag(cbIncludeNone)) ||
                (kind == TColorKind::Default && !style.testFlag(cbIncludeDefault)) ||
                (kind == TColorKind::System && !style.testFlag(cbSystemColors)) ||
                (kind == TColorKind::Rgb && at < kStandardCount && !style.testFlag(cbStandardColors)) ||
                (kind == TColorKind::Rgb && at >= kStandardCount && at < kStandardCount + kExtendedCount &&
                 !style.testFlag(cbExtendedColors))) {
                continue;
            }
            QString name;
            // Without cbPrettyNames the raw constant name is shown. With it, the translated
            // prettyName is used if present, else a name derived from the constant.
            if (!pretty) {
                name = QString::fromLatin1(named.constantName);
            } else if (named.prettyName != nullptr) {
                name = Tr(named.prettyName);
            } else {
                name = DerivedName(named.constantName);
            }
            entries.push_back(TColorBoxEntry{name, named.value, false});
        }
    }
    if (style.testFlag(cbCustomColor)) {
        // Inserted after filtering, so "Custom..." comes ahead of every built-in entry and carries
        // the box's current custom colour.
        entries.insert(entries.begin(), TColorBoxEntry{Tr("Custom..."), customColor, true});
    }
    return entries;
}

QColor SwatchFrameColor(const QColor& swatch, bool selected)
{
    // Any single channel above 192 counts as light. For example, (200,0,0) gets a black frame,
    // while (100,100,100) gets white when selected and otherwise a frame in its own colour.
    if (swatch.red() > 192 || swatch.green() > 192 || swatch.blue() > 192) {
        return Qt::black;
    }
    return selected ? QColor(Qt::white) : swatch;
}

TXColorBox::TXColorBox(QWidget* parent) : QComboBox(parent), m_colors(palette())
{
    setEditable(false);
    setItemDelegate(new TSwatchDelegate(this));
    connect(this, qOverload<int>(&QComboBox::activated), this, &TXColorBox::EntryActivated);
    // Filled at once with the default style, so a new box already lists colours.
    Populate();
}

void TXColorBox::SetStyle(TColorBoxStyle style)
{
    // Repopulating is skipped when the style is unchanged, which keeps the current items and index
    // untouched.
    if (style != m_style) {
        m_style = style;
        Populate();
    }
}

void TXColorBox::SetColorProvider(TColorProvider provider)
{
    m_provider = std::move(provider);
    // Always repopulates, though the provider is only consulted when the style has cbCustomColors.
    Populate();
}

void TXColorBox::Populate()
{
    // With an item current, its colour is kept. Otherwise m_selected, the last colour asked for,
    // is retried, so a colour that had no item before can be found once the new entries exist.
    const TColor previous = currentIndex() >= 0 ? Selected() : m_selected;
    std::vector<TColorBoxEntry> entries = ColorBoxEntries(m_style, m_customColor);
    if (m_style.testFlag(cbCustomColors) && m_provider) {
        // The provider receives the built-in list and may change it before the items are rebuilt.
        m_provider(entries);
    }
    // Keeps the combo's own signals quiet while clear() and SetSelected move the index, so
    // listeners do not see the emptied box.
    const QSignalBlocker blocker(this);
    clear();
    for (const TColorBoxEntry& entry : entries) {
        addItem(entry.name);
        setItemData(count() - 1, static_cast<int>(entry.color), kColorRole);
        setItemData(count() - 1, entry.custom, kCustomRole);
    }
    SetSelected(previous);
}

bool TXColorBox::IsCustomEntry(int index) const
{
    // -1, out-of-range indices and items without the custom role all count as not custom.
    return index >= 0 && index < count() && itemData(index, kCustomRole).toBool();
}

TColor TXColorBox::Selected() const
{
    const int index = currentIndex();
    // With no current item this returns kNoSelection rather than a colour.
    return index >= 0 ? static_cast<TColor>(itemData(index, kColorRole).toInt()) : kNoSelection;
}

void TXColorBox::SetSelected(TColor color)
{
    m_selected = color;
    int found = -1;
    // The first pass skips the custom entry, so a named entry wins even when the custom entry
    // already holds the same colour.
    for (int i = 0; i < count() && found < 0; ++i) {
        if (!IsCustomEntry(i) && static_cast<TColor>(itemData(i, kColorRole).toInt()) == color) {
            found = i;
        }
    }
    // The fallback only applies with cbCustomColor and a valid colour. The custom entry then takes
    // the colour; otherwise the index becomes -1 while m_selected still remembers the colour for
    // the next Populate.
    if (found < 0 && m_style.testFlag(cbCustomColor) && IsValidColor(color)) {
        for (int i = 0; i < count() && found < 0; ++i) {
            if (IsCustomEntry(i)) {
                m_customColor = color;
                setItemData(i, static_cast<int>(color), kColorRole);
                found = i;
            }
        }
    }
    setCurrentIndex(found);
}

void TXColorBox::SetDefaultColorColor(TColor color)
{
    m_defaultColorColor = color;
    update();
}

void TXColorBox::SetNoneColorColor(TColor color)
{
    m_noneColorColor = color;
    update();
}

QColor TXColorBox::SwatchColor(int index) const
{
    if (index < 0 || index >= count()) {
        return {};
    }
    TColor color = static_cast<TColor>(itemData(index, kColorRole).toInt());
    // clDefault and clNone are placeholders; their swatches use the colours set through
    // SetDefaultColorColor and SetNoneColorColor, whose update() calls repaint the box.
    if (color == clDefault) {
        color = m_defaultColorColor;
    } else if (color == clNone) {
        color = m_noneColorColor;
    }
    return m_colors.ToQColor(color, Qt::black);
}

void TXColorBox::EntryActivated(int index)
{
    // A named entry is reported at once, and m_selected follows it.
    if (!IsCustomEntry(index)) {
        m_selected = Selected();
        emit colorSelected(m_selected);
        return;
    }
    TColor color = m_customColor;
    // The picker starts from m_customColor and may overwrite `color`. The built-in dialog also
    // puts the current custom colour in its first custom slot.
    const bool chosen = m_picker ? m_picker(color) : [&] {
        QColorDialog::setCustomColor(0, m_colors.ToQColor(m_customColor, Qt::black));
        const QColor picked = QColorDialog::getColor(m_colors.ToQColor(m_customColor, Qt::black), this);
        if (picked.isValid()) {
            color = TColorCodec::FromQColor(picked);
        }
        return picked.isValid();
    }();
    // On cancel the box shows no selection and nothing is emitted, so Selected() then returns
    // kNoSelection.
    if (!chosen) {
        setCurrentIndex(-1);
        return;
    }
    // The chosen colour goes both into m_customColor and into the entry's role, so SwatchColor,
    // Selected and later SetSelected calls all see it.
    m_customColor = color;
    setItemData(index, static_cast<int>(color), kColorRole);
    setCurrentIndex(index);
    m_selected = color;
    emit colorSelected(color);
}

void TXColorBox::keyPressEvent(QKeyEvent* event)
{
    // Return or Enter on the custom entry opens the picker just as activating it would; all other
    // keys keep the combo's normal handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && IsCustomEntry(currentIndex())) {
        EntryActivated(currentIndex());
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TXColorBox::paintEvent(QPaintEvent* /*event*/)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws only the frame and arrow with empty text and icon; the swatch and name are
    // then painted by PaintEntry into the edit field.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // With no selection the field is left empty.
    if (currentIndex() < 0) {
        return;
    }
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // hasFocus is passed as the selected flag, so the closed box shows the highlight colours while
    // it has keyboard focus.
    PaintEntry(painter, field, SwatchColor(currentIndex()), currentText(), hasFocus(), palette());
}

} // namespace hm

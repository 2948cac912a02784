/*
 * Shows the configuration template as a two-level tree: one header row spanning all columns per
 * category, with its settings below. Each row stores only its template item's ID and looks the
 * item up again by that ID whenever it is filled, edited or hovered. TConfigDelegate makes an
 * editor matching the item's type in the value column and writes the result back into the template
 * item. It then signals the ID, so the grid refills just that row. Up and Down in an editor commit
 * and ask the grid to move a row. TFloatSpinBox accepts partly typed numbers and shows values in
 * short form.
 */
#include "gui/clientconfig/config_grid.h"

#include "core/clientconfig/config_rows.h"
#include "core/clientconfig/config_text.h"
#include "core/clientconfig/template.h"
#include "core/foundation/number_format.h"
#include "core/foundation/numbers.h"
#include "gui/foundation/qt_text.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <climits>
#include <cmath>

namespace hm {

namespace {

// Minimum row height; larger fonts get their height plus 4.
constexpr int kRowHeight = 20;
// Starting width of the name column, and the widest viewportEvent lets it get.
constexpr int kPreferenceWidth = 375;
// Starting width of the value column, the narrowest viewportEvent lets the name column get, and
// twice the header's minimum section size.
constexpr int kValueWidth = 64;
// Float editors without template bounds accept values within ±1e15.
constexpr double kFloatRange = 1e15;

// Both bounds, when the template gives both and they read as numbers.
bool Bounds(const TTemplateItem& item, double& low, double& high)
{
    // Fails when either bound is missing or not a number, or when low exceeds high (e.g. min 10,
    // max 5); the editor is then unbounded.
    return ParseDouble(item.min, low) && ParseDouble(item.max, high) && low <= high;
}

} // namespace

// Twelve decimals, so the spin box's own rounding to its decimals hardly touches typed values; the
// text shown comes from textFromValue.
TFloatSpinBox::TFloatSpinBox(std::string decimal, QWidget* parent)
    : QDoubleSpinBox(parent), m_decimal(std::move(decimal))
{
    setDecimals(12);
    setRange(-kFloatRange, kFloatRange);
}

// Partial input such as "", "-", "1.", "1," or "2e" stays Intermediate so typing can go on. Text
// for which StrToFloatAny gives no finite number is rejected outright. A number outside the range
// is only Intermediate, e.g. 150 against a maximum of 100.
QValidator::State TFloatSpinBox::validate(QString& input, int& /*position*/) const
{
    const QString text = input.trimmed();
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+") || text.endsWith(QLatin1Char('.')) ||
        text.endsWith(QLatin1Char(',')) || text.endsWith(QLatin1Char('e')) || text.endsWith(QLatin1Char('E'))) {
        return QValidator::Intermediate;
    }
    const double value = StrToFloatAny(ToUtf8(text), NAN);
    if (!std::isfinite(value)) {
        return QValidator::Invalid;
    }
    return value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

// Text that does not parse keeps the current value.
double TFloatSpinBox::valueFromText(const QString& text) const
{
    return StrToFloatAny(ToUtf8(text.trimmed()), value());
}

// Shown with the grid's decimal separator.
QString TFloatSpinBox::textFromValue(double number) const
{
    return ToQString(ShortNumber(number, m_decimal));
}

void TFloatSpinBox::fixup(QString& /*input*/) const
{}

TConfigDelegate::TConfigDelegate(TTemplate& config, std::string decimal, QObject* parent)
    : QStyledItemDelegate(parent), m_config(config), m_decimal(std::move(decimal))
{}

// The ID is read from column 0 whatever column the index points to, because only column 0 carries
// kIdRole.
TTemplateItem* TConfigDelegate::ItemOf(const QModelIndex& index) const
{
    return m_config.ByID(index.siblingAtColumn(0).data(TConfigGrid::kIdRole).toInt());
}

// Only the value column of a setting row gets an editor. Categories, other columns and rows
// without an item get null, which keeps them read-only.
QWidget* TConfigDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                       const QModelIndex& index) const
{
    const TTemplateItem* item = ItemOf(index);
    if (item == nullptr || item->category || index.column() != ccValue) {
        return nullptr;
    }
    double low = 0;
    double high = 0;
    // Bounds apply only when both are valid. Integer bounds are also clamped to int, e.g. a max of
    // 1e12 becomes INT_MAX.
    const bool bounded = Bounds(*item, low, high);
    QWidget* editor = nullptr;
    switch (item->typ) {
    case itText: {
        auto* edit = new QLineEdit(parent);
        edit->setMaxLength(static_cast<int>(kMaxTextValue));
        editor = edit;
        break;
    }
    case itInteger: {
        auto* spin = new QSpinBox(parent);
        if (bounded) {
            spin->setRange(static_cast<int>(std::max<double>(low, INT_MIN)),
                           static_cast<int>(std::min<double>(high, INT_MAX)));
        } else {
            spin->setRange(INT_MIN, INT_MAX);
        }
        editor = spin;
        break;
    }
    case itFloat: {
        auto* spin = new TFloatSpinBox(m_decimal, parent);
        if (bounded) {
            spin->setRange(low, high);
        }
        editor = spin;
        break;
    }
    case itBool: {
        auto* list = new QComboBox(parent);
        list->addItems({Tr("no"), Tr("yes")});
        editor = list;
        break;
    }
    }
    editor->setObjectName(QStringLiteral("editValue"));
    editor->setAutoFillBackground(true);
    return editor;
}

void TConfigDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const TTemplateItem* item = ItemOf(index);
    if (item == nullptr) {
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(ToQString(item->Value()));
    } else if (auto* floats = qobject_cast<TFloatSpinBox*>(editor)) {
        floats->setValue(StrToFloatAny(item->Value(), 0));
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        std::int64_t value = 0;
        (void)ParseInt64(item->Value(), value);
        spin->setValue(static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)));
    } else if (auto* list = qobject_cast<QComboBox*>(editor)) {
        // Index 1 is "yes", matching the order of the items in createEditor.
        list->setCurrentIndex(BoolValue(item->Value()) ? 1 : 0);
    }
}

// interpretText makes the spin boxes take text that was typed but not yet confirmed. Floats are
// always stored with "." as the separator, whatever the display uses. Only the template item is
// written; the grid learns of the change through valueStored.
void TConfigDelegate::setModelData(QWidget* editor, QAbstractItemModel* /*model*/, const QModelIndex& index) const
{
    TTemplateItem* item = ItemOf(index);
    if (item == nullptr) {
        return;
    }
    std::string value;
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        value = ToUtf8(edit->text());
    } else if (auto* floats = qobject_cast<TFloatSpinBox*>(editor)) {
        floats->interpretText();
        value = ShortNumber(floats->value(), ".");
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        spin->interpretText();
        value = std::to_string(spin->value());
    } else if (auto* list = qobject_cast<QComboBox*>(editor)) {
        value = list->currentIndex() == 1 ? "1" : "0";
    } else {
        return;
    }
    // An unchanged value, e.g. "3" stored over "3", neither touches the item nor emits.
    if (value != item->Value()) {
        item->SetValue(std::move(value));
        emit valueStored(item->ID);
    }
}

void TConfigDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Category rows are painted by hand: a darkened button color, a white frame and a bold black
    // caption.
    if (index.data(TConfigGrid::kCategoryRole).toBool()) {
        painter->save();
        const QRect box = option.rect.adjusted(0, 0, -1, -1);
        painter->fillRect(box, option.palette.color(QPalette::Inactive, QPalette::Button).darker(112));
        painter->setPen(Qt::white);
        painter->drawRect(box);
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(Qt::black);
        painter->drawText(box.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    // Setting rows get thin lines on their bottom and right edges, forming a grid.
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight).darker(115));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

// The height is the larger of kRowHeight and the font height plus 4, e.g. a 16-pixel font gives 20
// and a 19-pixel font gives 23.
QSize TConfigDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return {size.width(), std::max(kRowHeight, option.fontMetrics.height() + 4)};
}

// Up and Down commit and close the editor, then step to the row below or above. Escape closes the
// editor without committing. Returning true stops the key from going further.
bool TConfigDelegate::eventFilter(QObject* object, QEvent* event)
{
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor != nullptr && event->type() == QEvent::KeyPress) {
        // Handled here, so that no key of an edit reaches the window's default button.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            emit stepRequested(static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down);
            return true;
        case Qt::Key_Enter:
        case Qt::Key_Return:
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        case Qt::Key_Escape:
            emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            return true;
        default:
            break;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

TConfigGrid::TConfigGrid(TTemplate& config, std::string decimal, QWidget* parent)
    : QTreeWidget(parent), m_config(config), m_decimal(decimal),
      m_delegate(new TConfigDelegate(config, std::move(decimal), this))
{
    setObjectName(QStringLiteral("vtPrefs"));
    setColumnCount(ccColumnCount);
    setHeaderLabels({Tr("Preference"), Tr("Type"), Tr("Value")});
    header()->setMinimumSectionSize(kValueWidth / 2);
    header()->resizeSection(ccPreference, kPreferenceWidth);
    header()->resizeSection(ccType, kValueWidth);
    // The stretched section never gets narrower than it was when the stretch began.
    header()->setStretchLastSection(false);
    header()->resizeSection(ccValue, kValueWidth);
    header()->setStretchLastSection(true);
    // The type column still gets its text in Fill, but stays hidden.
    setColumnHidden(ccType, true);
    setItemDelegate(m_delegate);
    setIndentation(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing opens only by the platform's edit key or by a double-click through DoubleClicked.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    // Mouse tracking makes itemEntered fire while hovering, which feeds the description labels.
    setMouseTracking(true);
    connect(m_delegate, &TConfigDelegate::valueStored, this, &TConfigGrid::RefreshRow);
    connect(m_delegate, &TConfigDelegate::stepRequested, this, &TConfigGrid::Step);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &TConfigGrid::DoubleClicked);
    connect(this, &QTreeWidget::itemEntered, this,
            [this](QTreeWidgetItem* row, int) { emit itemHovered(ItemOf(row)); });
}

bool TConfigGrid::viewportEvent(QEvent* event)
{
    // The value column takes the rest, but never less than its own width: a narrow grid shortens
    // the names rather than hide the values. (The viewport also narrows when a scroll bar comes.)
    if (event->type() == QEvent::Resize) {
        // E.g. a 500-pixel viewport gives 375 (the cap), 300 gives 236, and 100 gives 64 (the
        // floor).
        header()->resizeSection(ccPreference,
                                std::clamp(viewport()->width() - kValueWidth, kValueWidth, kPreferenceWidth));
    }
    return QTreeWidget::viewportEvent(event);
}

void TConfigGrid::Build()
{
    // Updates are off while the rows are recreated. Each row stores only the template ID, and the
    // hidden flags come from BuildConfigRows.
    setUpdatesEnabled(false);
    clear();
    for (const TConfigRow& group : BuildConfigRows(m_config)) {
        auto* top = new QTreeWidgetItem(this);
        top->setData(0, kIdRole, group.item);
        top->setData(0, kCategoryRole, true);
        top->setFirstColumnSpanned(true);
        top->setHidden(!group.visible);
        Fill(top);
        for (const TConfigRow& setting : group.children) {
            auto* row = new QTreeWidgetItem(top);
            row->setData(0, kIdRole, setting.item);
            row->setHidden(!setting.visible);
            Fill(row);
        }
    }
    // Everything is expanded once; since the user cannot collapse items, the categories stay open.
    expandAll();
    setUpdatesEnabled(true);
}

TTemplateItem* TConfigGrid::ItemOf(const QTreeWidgetItem* row) const
{
    return row != nullptr ? m_config.ByID(row->data(0, kIdRole).toInt()) : nullptr;
}

// A row whose ID finds no item shows "---" in every column. Otherwise each column gets its text
// and the hint as a tooltip, bold when a setting differs from its default. Categories are only
// enabled; settings are also selectable and editable.
void TConfigGrid::Fill(QTreeWidgetItem* row)
{
    const TTemplateItem* item = ItemOf(row);
    if (item == nullptr) {
        for (int column = 0; column < ccColumnCount; ++column) {
            row->setText(column, QStringLiteral("---"));
        }
        return;
    }
    const QString hint = ToQString(HintText(*item));
    QFont font = this->font();
    font.setBold(!item->category && !item->AtDefault());
    for (int column = 0; column < ccColumnCount; ++column) {
        row->setText(column, ToQString(ConfigCellText(*item, static_cast<TConfigColumn>(column), m_decimal)));
        row->setToolTip(column, hint);
        row->setFont(column, font);
    }
    row->setFlags(item->category ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
}

// Refills every row, hidden ones included, after the template changed as a whole.
void TConfigGrid::RefreshValues()
{
    for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it) {
        Fill(*it);
    }
}

// Gets the ID from valueStored; every row with that ID is refilled.
void TConfigGrid::RefreshRow(int id)
{
    for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it) {
        if ((*it)->data(0, kIdRole).toInt() == id) {
            Fill(*it);
        }
    }
}

// The first row in tree order whose item has the given tag, or null when none has it.
QTreeWidgetItem* TConfigGrid::RowOf(const std::string& tag) const
{
    for (QTreeWidgetItemIterator it(const_cast<TConfigGrid*>(this)); *it != nullptr; ++it) {
        const TTemplateItem* item = ItemOf(*it);
        if (item != nullptr && item->tag == tag) {
            return *it;
        }
    }
    return nullptr;
}

// A bool double-clicked outside the value column toggles at once, e.g. "1" becomes "0". Any other
// double-click makes the value cell current and opens it for editing. Categories and rows without
// an item ignore the double-click.
void TConfigGrid::DoubleClicked(QTreeWidgetItem* row, int column)
{
    TTemplateItem* item = ItemOf(row);
    if (item == nullptr || item->category) {
        return;
    }
    if (column != ccValue && item->typ == itBool) {
        item->SetValue(BoolValue(item->Value()) ? "0" : "1");
        Fill(row);
        return;
    }
    setCurrentItem(row, ccValue);
    editItem(row, ccValue);
}

// Reached from the delegate after Up or Down. It moves in visual order, category rows included,
// and gives the focus back to the grid because the editor has closed.
void TConfigGrid::Step(bool down)
{
    QTreeWidgetItem* current = currentItem();
    QTreeWidgetItem* next = current == nullptr ? nullptr : down ? itemBelow(current) : itemAbove(current);
    if (next != nullptr) {
        setCurrentItem(next, ccValue);
    }
    setFocus();
}

} // namespace hm

#pragma once

#include <QDoubleSpinBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <string>

namespace hm {

class TTemplate;
struct TTemplateItem;

// A spin box for real numbers that takes a full stop or a comma as decimal separator and shows
// its value as short as it reads back, with the user's separator.
class TFloatSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    TFloatSpinBox(std::string decimal, QWidget* parent = nullptr);

    QValidator::State validate(QString& input, int& position) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;
    void fixup(QString& input) const override;

private:
    std::string m_decimal;
};

// The editors of the value column and the painting of the rows (TMyEditLink): a line for text, a
// spin box for integers and reals, a "no"/"yes" list for booleans. A value is stored only when
// it differs from the one there was.
class TConfigDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    TConfigDelegate(TTemplate& config, std::string decimal, QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    // A value changed in the template.
    void valueStored(int id) const;
    // Up or Down ended an edit: the grid moves on.
    void stepRequested(bool down);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    TTemplateItem* ItemOf(const QModelIndex& index) const;

    TTemplate& m_config;
    std::string m_decimal;
};

// vtPrefs: the template as a two-level grid, "Preference", "Type" (hidden) and "Value"; a row per
// category over its settings. Double-clicking a setting edits its value, or toggles a boolean
// when it is not on the value column.
class TConfigGrid : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int kIdRole = Qt::UserRole;
    static constexpr int kCategoryRole = Qt::UserRole + 1;

    // `decimal`: the user's decimal separator, for the floats shown.
    TConfigGrid(TTemplate& config, std::string decimal, QWidget* parent = nullptr);

    // Clears the grid and adds the rows of the template, all expanded.
    void Build();
    // The texts and looks of every row from the template's values.
    void RefreshValues();
    // The row of the setting or category with that tag; none when it has no row.
    QTreeWidgetItem* RowOf(const std::string& tag) const;
    // The template item of a row; none for a row without one.
    TTemplateItem* ItemOf(const QTreeWidgetItem* row) const;
    TConfigDelegate& Delegate() const { return *m_delegate; }

signals:
    // The mouse is over the row of this item.
    void itemHovered(const TTemplateItem* item);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void Fill(QTreeWidgetItem* row);
    void RefreshRow(int id);
    void DoubleClicked(QTreeWidgetItem* row, int column);
    void Step(bool down);

    TTemplate& m_config;
    std::string m_decimal;
    TConfigDelegate* m_delegate;
};

} // namespace hm

#pragma once

#include "core/settings/designs.h"
#include "gui/foundation/color_codec.h"

#include <QFrame>
#include <QWidget>
#include <optional>
#include <vector>

class QAbstractSpinBox;
class QCheckBox;
class QFontComboBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace hm {

class THMPreferences;
class TDesignSampleGrid;
class TXColorBox;

// "select a row" until a design is shown, then "Sample Text" in the design's font and colours.
class TSamplePanel : public QFrame
{
    Q_OBJECT

public:
    explicit TSamplePanel(QWidget* parent = nullptr);

    // nullptr: no design chosen yet.
    void ShowDesign(const TDesign* design);
    QString Text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<TDesign> m_design;
    TColorCodec m_colors;
};

// The look of the grids: the cell designs, edited through a sample panel and applied with "Set",
// and the grid options, shown at once on the sample grid.
class TLookPage : public QWidget
{
    Q_OBJECT

public:
    TLookPage(THMPreferences& preferences, QWidget* parent = nullptr);

    // Every control from the preferences; no design is chosen.
    void Fill();
    TDesignSampleGrid& SampleGrid() const { return *m_grid; }
    // The spin edits in which Return must not close the dialog.
    std::vector<QAbstractSpinBox*> NumberEdits() const;

    // The design the sample panel shows and its number; -1 before a row was focused.
    const TDesign& Sample() const { return m_sample; }
    int SampleNumber() const { return m_sampleNumber; }

private:
    QWidget* CellSetup();
    QWidget* GridSetup();
    void FocusDesign(int number);
    // The sample's values into the editors and the panel.
    void ShowSample();
    void SampleChanged();
    void SetDesign();
    void DefaultDesign();
    void GridOptionsChanged();

    THMPreferences& m_preferences;
    bool m_filling = false;
    TDesign m_sample;
    int m_sampleNumber = -1;

    QCheckBox* m_noBackground;
    TDesignSampleGrid* m_grid;
    QTabWidget* m_tabs;
    QWidget* m_cellEditors;
    TSamplePanel* m_samplePanel;
    QFontComboBox* m_font;
    QSpinBox* m_fontSize;
    QListWidget* m_fontStyle;
    TXColorBox* m_foreground;
    TXColorBox* m_background;
    TXColorBox* m_progress;
    QCheckBox* m_linkFonts;
    QCheckBox* m_shortenHeader;
    QCheckBox* m_showIndicator;
    QCheckBox* m_wheelSelect;
    QCheckBox* m_footer;
    TXColorBox* m_selectionText;
    TXColorBox* m_selectionBack;
    QSpinBox* m_blendFactor;
};

} // namespace hm

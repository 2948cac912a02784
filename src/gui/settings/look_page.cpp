/*
 * Builds the preferences page for the look of the grids: a sample grid of the designs above two
 * tabs, one to edit a single cell design and one for the grid-wide options. Focusing a grid row
 * calls FocusDesign, which copies that design into m_sample and loads it into the editors through
 * ShowSample. The font, style and colour editors then change only m_sample and repaint the sample
 * panel. "Set" writes m_sample back into the preferences and refreshes the grid, while the grid
 * options and the background check box write the preferences at once. m_filling is raised while
 * Fill and ShowSample load the controls, so the change signals those loads fire are not taken for
 * user edits.
 */
#include "gui/settings/look_page.h"

#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "gui/foundation/qt_text.h"
#include "gui/settings/design_sample_grid.h"
#include "gui/settings/page_controls.h"
#include "gui/settings/preference_choices.h"
#include "gui/settings/x_color_box.h"

#include <QCheckBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace hm {

namespace {

// Range of the size spin box; ShowSample clamps any stored size into it before showing it.
constexpr int kMinFontSize = 8;
constexpr int kMaxFontSize = 72;
// Colour choices offered by the three design colour boxes; the selected-text box adds
// cbIncludeNone to these.
constexpr TColorBoxStyle kDesignColors =
    cbStandardColors | cbExtendedColors | cbSystemColors | cbCustomColor | cbPrettyNames;
// Only marked for translation here and translated when the list rows are made; the order must
// match the flags in StyleFlag, because a row's index picks its flag.
const char* const kStyleNames[] = {N_("bold"), N_("italic"), N_("underline"), N_("strikeout")};

TXColorBox* ColorBox(const char* name, TColorBoxStyle style, QWidget* parent)
{
    auto* box = Named(new TXColorBox(parent), name);
    box->SetStyle(style);
    return box;
}

// Maps a style row index to its flag: 0 bold, 1 italic, 2 underline, 3 strikeout. The index is not
// checked, so callers pass only rows of the four-row style list.
bool* StyleFlag(TFontSpec& font, int index)
{
    bool* flags[] = {&font.Bold, &font.Italic, &font.Underline, &font.StrikeOut};
    return flags[index];
}

} // namespace

// The colour codec is built from the panel's own palette and turns a design's TColor values into
// QColor for painting.
TSamplePanel::TSamplePanel(QWidget* parent) : QFrame(parent), m_colors(palette())
{
    setObjectName(QStringLiteral("pnlSample"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setMinimumHeight(44);
}

void TSamplePanel::ShowDesign(const TDesign* design)
{
    // The design is copied, so later edits of the caller's design appear only after the next
    // ShowDesign call, as SampleChanged makes.
    m_design = design != nullptr ? std::optional<TDesign>(*design) : std::nullopt;
    update();
}

QString TSamplePanel::Text() const
{
    return m_design ? Tr("Sample Text") : Tr("select a row");
}

void TSamplePanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setClipRect(area);
    // With no design, only the frame and "select a row" are painted, in the widget's own font and
    // colours; with one, the palette's Base and Text colours go to ToQColor along with the
    // design's colours.
    if (m_design) {
        painter.fillRect(area, m_colors.ToQColor(m_design->Background, palette().color(QPalette::Base)));
        painter.setFont(ToQFont(m_design->Font));
        painter.setPen(m_colors.ToQColor(m_design->Font.Color, palette().color(QPalette::Text)));
    }
    // Clipped, not shortened: the sample shows the font as it is.
    painter.drawText(area.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Text());
}

// The sample grid edits preferences.Designs in place. CellSetup must run before Fill, because it
// creates the sample panel and editors that Fill resets.
TLookPage::TLookPage(THMPreferences& preferences, QWidget* parent)
    : QWidget(parent), m_preferences(preferences),
      m_noBackground(Named(new QCheckBox(Tr("Use default background for all rows"), this), "checkNoBackground")),
      m_grid(new TDesignSampleGrid(preferences.Designs, this)), m_tabs(Named(new QTabWidget(this), "tabsLook"))
{
    setObjectName(QStringLiteral("pnlLook"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_noBackground);
    layout->addWidget(m_grid, 1);
    m_tabs->addTab(CellSetup(), Tr("Cell setup"));
    m_tabs->addTab(GridSetup(), Tr("Grid setup"));
    layout->addWidget(m_tabs);

    // NoBackground is written straight into the preferences, not through "Set"; the m_filling
    // check keeps Fill's setChecked from writing it back.
    connect(m_noBackground, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling) {
            m_preferences.Designs.NoBackground = on;
            m_grid->Refresh();
        }
    });
    // The grid reports the design number of a focused row; FocusDesign ignores -1 and the number
    // already loaded.
    connect(m_grid, &TDesignSampleGrid::designFocused, this, &TLookPage::FocusDesign);
}

QWidget* TLookPage::CellSetup()
{
    auto* page = new QWidget(m_tabs);
    auto* layout = new QHBoxLayout(page);
    // The whole tab is the cell-editor container, so disabling it, as Fill does, also disables the
    // "Set" and "Default" buttons until a row is focused.
    m_cellEditors = page;

    auto* left = new QVBoxLayout;
    m_samplePanel = new TSamplePanel(page);
    left->addWidget(m_samplePanel);
    auto* fontForm = new QFormLayout;
    m_font = Named(new QFontComboBox(page), "comboFont");
    fontForm->addRow(Tr("Font"), m_font);
    m_fontSize = Named(new QSpinBox(page), "spinFontSize");
    m_fontSize->setRange(kMinFontSize, kMaxFontSize);
    fontForm->addRow(Tr("Size"), m_fontSize);
    m_fontStyle = Named(new QListWidget(page), "listFontStyle");
    for (const char* name : kStyleNames) {
        auto* item = new QListWidgetItem(Tr(name), m_fontStyle);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Height for exactly the four style rows plus the frame on both sides; with 20-pixel rows and
    // a 1-pixel frame this is 82.
    m_fontStyle->setFixedHeight(m_fontStyle->sizeHintForRow(0) * 4 + 2 * m_fontStyle->frameWidth());
    fontForm->addRow(Tr("Style"), m_fontStyle);
    left->addLayout(fontForm);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* colors = new QFormLayout;
    m_foreground = ColorBox("colorForeground", kDesignColors, page);
    colors->addRow(Tr("Foreground"), m_foreground);
    m_background = ColorBox("colorBackground", kDesignColors, page);
    colors->addRow(Tr("Background"), m_background);
    m_progress = ColorBox("colorProgress", kDesignColors, page);
    colors->addRow(Tr("Progressbar"), m_progress);
    right->addLayout(colors);
    auto* buttons = new QHBoxLayout;
    auto* set = Named(new QPushButton(Tr("&Set"), page), "btnSet",
                      N_("Accepts the changes and changes the design to the new settings"));
    auto* reset =
        Named(new QPushButton(Tr("&Default"), page), "btnDefault", N_("Resets the design to the program default"));
    // Without autoDefault these buttons do not become the dialog's default button on focus, so
    // Return does not press them.
    set->setAutoDefault(false);
    reset->setAutoDefault(false);
    buttons->addWidget(set);
    buttons->addWidget(reset);
    buttons->addStretch();
    right->addLayout(buttons);
    m_linkFonts = Named(new QCheckBox(Tr("Link fonts"), page), "checkLinkFonts",
                        N_("\"Set\" gives every design the font of the sample"));
    right->addWidget(m_linkFonts);
    right->addStretch();
    layout->addLayout(right, 1);

    // These handlers edit only m_sample; nothing reaches the preferences until SetDesign.
    connect(m_font, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        if (!m_filling) {
            m_sample.Font.Name = ToUtf8(font.family());
            SampleChanged();
        }
    });
    connect(m_fontSize, &QSpinBox::valueChanged, this, [this](int points) {
        if (!m_filling) {
            // SetFontSize sets the point size and the derived pixel height together.
            SetFontSize(m_sample.Font, points);
            SampleChanged();
        }
    });
    // The row of the toggled item selects which style flag of the sample font is set.
    connect(m_fontStyle, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!m_filling) {
            *StyleFlag(m_sample.Font, m_fontStyle->row(item)) = item->checkState() == Qt::Checked;
            SampleChanged();
        }
    });
    // Binds a colour box to a TColor member of TDesign through a member pointer. The foreground
    // colour lives in the font, Font.Color, so it is bound on its own below.
    const auto bindColor = [this](TXColorBox* box, TColor TDesign::*field) {
        connect(box, &TXColorBox::colorSelected, this, [this, field](TColor color) {
            m_sample.*field = color;
            SampleChanged();
        });
    };
    bindColor(m_background, &TDesign::Background);
    bindColor(m_progress, &TDesign::Progress);
    connect(m_foreground, &TXColorBox::colorSelected, this, [this](TColor color) {
        m_sample.Font.Color = color;
        SampleChanged();
    });
    // Both buttons return early while no row has been focused, since m_sampleNumber is still -1.
    connect(set, &QPushButton::clicked, this, &TLookPage::SetDesign);
    connect(reset, &QPushButton::clicked, this, &TLookPage::DefaultDesign);
    return page;
}

// Every control on this tab triggers GridOptionsChanged, which rereads all of them together, so
// one change rewrites every grid option.
QWidget* TLookPage::GridSetup()
{
    auto* page = new QWidget(m_tabs);
    auto* layout = new QHBoxLayout(page);
    auto* checks = new QVBoxLayout;
    m_shortenHeader = Named(new QCheckBox(Tr("Shorten header captions"), page), "checkShortenHeader");
    m_showIndicator = Named(new QCheckBox(Tr("Show indicator"), page), "checkShowIndicator");
    m_wheelSelect = Named(new QCheckBox(Tr("Use mouse wheel to select"), page), "checkMouseWheelSelect");
    m_footer = Named(new QCheckBox(Tr("Show a footer with totals"), page), "checkTotalRow");
    for (QCheckBox* check : {m_shortenHeader, m_showIndicator, m_wheelSelect, m_footer}) {
        checks->addWidget(check);
        connect(check, &QCheckBox::toggled, this, &TLookPage::GridOptionsChanged);
    }
    checks->addStretch();
    layout->addLayout(checks, 1);

    auto* colors = new QFormLayout;
    m_selectionText = ColorBox("colorSelectionText", kDesignColors | cbIncludeNone, page);
    m_selectionText->setStatusTip(Tr("\"None\": the text takes the selection colour, blended by the blend factor"));
    colors->addRow(Tr("Selected text"), m_selectionText);
    m_selectionBack = ColorBox("colorSelectionBack", kDesignColors, page);
    colors->addRow(Tr("Selection color"), m_selectionBack);
    m_blendFactor = Named(new QSpinBox(page), "spinBlendFactor");
    // The range matches std::uint8_t, into which GridOptionsChanged casts the value.
    m_blendFactor->setRange(0, 255);
    colors->addRow(Tr("Selection blend factor"), m_blendFactor);
    layout->addLayout(colors, 1);

    connect(m_selectionText, &TXColorBox::colorSelected, this, &TLookPage::GridOptionsChanged);
    connect(m_selectionBack, &TXColorBox::colorSelected, this, &TLookPage::GridOptionsChanged);
    connect(m_blendFactor, &QSpinBox::valueChanged, this, &TLookPage::GridOptionsChanged);
    return page;
}

// Loads every control while m_filling holds back their handlers. It also forgets the loaded design
// and disables the cell editors, so the next focus of any row, even the last one, reloads it.
void TLookPage::Fill()
{
    m_filling = true;
    m_noBackground->setChecked(m_preferences.Designs.NoBackground);
    m_shortenHeader->setChecked(m_preferences.ShortenHeader);
    m_showIndicator->setChecked(m_preferences.ShowIndicator);
    m_wheelSelect->setChecked(m_preferences.MouseWheelSelect);
    m_footer->setChecked(m_preferences.TotalRow != ftNone);
    m_selectionText->SetSelected(m_preferences.SelectionTextColor);
    m_selectionBack->SetSelected(m_preferences.SelectionBackColor);
    m_blendFactor->setValue(m_preferences.SelectionBlendFactor);
    m_tabs->setCurrentIndex(0);
    m_sampleNumber = -1;
    m_samplePanel->ShowDesign(nullptr);
    m_cellEditors->setEnabled(false);
    // The footer is set apart from ApplyGridPreferences, which leaves the footer to grids that
    // have one.
    ApplyGridPreferences(*m_grid, m_preferences);
    m_grid->SetShowFooter(m_preferences.TotalRow);
    m_grid->Refresh();
    m_filling = false;
}

std::vector<QAbstractSpinBox*> TLookPage::NumberEdits() const
{
    return {m_fontSize, m_blendFactor};
}

// Negative numbers come from rows without a design. The same number returns early, so refocusing
// the loaded row keeps unsaved edits of m_sample.
void TLookPage::FocusDesign(int number)
{
    if (number < 0 || number == m_sampleNumber) {
        return;
    }
    m_sampleNumber = number;
    // DesignFor adds a default design to the preferences' list when the number has none, so
    // focusing a row can add a list entry before any "Set".
    m_sample = DesignFor(m_preferences.Designs, number);
    m_cellEditors->setEnabled(true);
    ShowSample();
}

void TLookPage::ShowSample()
{
    m_filling = true;
    m_font->setCurrentFont(QFont(QString::fromStdString(m_sample.Font.Name)));
    // A stored size outside 8 to 72 is shown clamped, say 6 as 8, while m_sample keeps 6, because
    // m_filling blocks the size handler.
    m_fontSize->setValue(std::clamp(m_sample.Font.Size, kMinFontSize, kMaxFontSize));
    for (int index = 0; index < m_fontStyle->count(); ++index) {
        m_fontStyle->item(index)->setCheckState(*StyleFlag(m_sample.Font, index) ? Qt::Checked : Qt::Unchecked);
    }
    m_foreground->SetSelected(m_sample.Font.Color);
    m_background->SetSelected(m_sample.Background);
    m_progress->SetSelected(m_sample.Progress);
    m_samplePanel->ShowDesign(&m_sample);
    m_filling = false;
}

void TLookPage::SampleChanged()
{
    m_samplePanel->ShowDesign(&m_sample);
}

// SetDesignFromSample with "Link fonts" copies the sample's font into every listed design and does
// not write its colours.
void TLookPage::SetDesign()
{
    if (m_sampleNumber < 0) {
        return;
    }
    SetDesignFromSample(m_preferences.Designs, m_sampleNumber, m_sample, m_linkFonts->isChecked());
    m_grid->Refresh();
}

// The program default goes only into m_sample and the editors; the stored design changes when
// "Set" is pressed.
void TLookPage::DefaultDesign()
{
    if (m_sampleNumber < 0) {
        return;
    }
    // The default font is the same for every design, so "Link fonts" needs no walk over the rows.
    m_sample = ProgramDefaultDesign(m_sampleNumber, THMPreferences::DefaultFont());
    ShowSample();
    m_grid->Refresh();
}

// Rereads every grid control. This is skipped during Fill, whose setChecked and setValue calls
// would otherwise rewrite the preferences with half-loaded values.
void TLookPage::GridOptionsChanged()
{
    if (m_filling) {
        return;
    }
    m_preferences.ShortenHeader = m_shortenHeader->isChecked();
    m_preferences.ShowIndicator = m_showIndicator->isChecked();
    m_preferences.MouseWheelSelect = m_wheelSelect->isChecked();
    // An unchecked footer is none; a checked one stays where it was (at the top, say).
    if (!m_footer->isChecked()) {
        m_preferences.TotalRow = ftNone;
    } else if (m_preferences.TotalRow == ftNone) {
        m_preferences.TotalRow = ftBottom;
    }
    // A box with no selection leaves the stored colour as it was instead of writing kNoSelection.
    if (m_selectionText->Selected() != TXColorBox::kNoSelection) {
        m_preferences.SelectionTextColor = m_selectionText->Selected();
    }
    if (m_selectionBack->Selected() != TXColorBox::kNoSelection) {
        m_preferences.SelectionBackColor = m_selectionBack->Selected();
    }
    m_preferences.SelectionBlendFactor = static_cast<std::uint8_t>(m_blendFactor->value());
    ApplyGridPreferences(*m_grid, m_preferences);
    m_grid->SetShowFooter(m_preferences.TotalRow);
    m_grid->Refresh();
}

} // namespace hm

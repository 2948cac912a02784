/*
 * Builds the about dialog: a bold title with the program's version, two lines of description, and
 * a form with two link labels above a Close button. Both links are made by LinkLabel, which logs
 * each activation and passes the address to the desktop with the link kinds allowed for it, so the
 * label itself never opens anything.
 */
#include "gui/dialogs/about_dialog.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/foundation/version.h"
#include "core/log/logging.h"
#include "core/update/boinc_versions.h"
#include "gui/foundation/desktop_links.h"
#include "gui/foundation/qt_text.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hm {

namespace {

constexpr std::string_view kContactAddress = "contact@hivemeter.org";

// Caption and address are HTML-escaped before they go into the anchor, so a < or & in either shows
// as text and cannot become markup.
QLabel* LinkLabel(const QString& caption, const QString& address, TLinkKinds kinds, QWidget* parent)
{
    auto* label = new QLabel(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), caption.toHtmlEscaped()), parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Qt's own opening is off so that every click goes through the handler below, which logs it
    // and limits the kinds.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [kinds](const QString& link) {
        LogAdd({}, StrFormat(_("Opening %s"), ToUtf8(link).c_str()));
        OpenDesktopAddress(link, kinds);
    });
    return label;
}

} // namespace

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(Tr("About Hivemeter"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_title = new QLabel(QStringLiteral("Hivemeter ") + ToQString(ProgramVersion()), this);
    m_title->setObjectName(QStringLiteral("lblTitel"));
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSize(12);
    m_title->setFont(bold);
    auto* line1 = new QLabel(Tr("Watches any number of BOINC clients at once."), this);
    auto* line2 = new QLabel(Tr("Free software for volunteer computing."), this);

    const QString homepage = ToQString(kHivemeterHomePage);
    // The homepage shows its own address as caption and is allowed only the Web kind.
    m_homepage = LinkLabel(homepage, homepage, TLinkKinds::Web, this);
    m_homepage->setObjectName(QStringLiteral("lblHomepage"));
    const QString contact = ToQString(kContactAddress);
    // The mailto: prefix makes the target a mail address, which is why this label gets WebAndMail
    // while the homepage keeps Web.
    m_email = LinkLabel(contact, QStringLiteral("mailto:") + contact, TLinkKinds::WebAndMail, this);
    m_email->setObjectName(QStringLiteral("lblEmail"));

    auto* links = new QFormLayout;
    links->addRow(Tr("Website:"), m_homepage);
    links->addRow(Tr("Email:"), m_email);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(Tr("&Close"));
    // Close is a rejecting button, so closing ends the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(line1);
    layout->addWidget(line2);
    layout->addSpacing(8);
    layout->addLayout(links);
    layout->addStretch(1);
    layout->addWidget(buttons);
    setMinimumSize(330, 198);
}

} // namespace hm

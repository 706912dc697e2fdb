/*
 * Builds the about dialog and runs its hover underline: one shared frame is moved under whichever
 * link label the mouse is on. The dialog filters the events of the configured link labels. It
 * places the line on Enter and MouseMove, hides it on Leave, and opens the link on button release.
 * Mouse moves that reach the dialog itself hide the line, so the picture and plain texts let mouse
 * events through to it. Unconfigured links are disabled and get no filter, so they never underline
 * or open.
 */
#include "ui/shell/AboutDialog.h"

#include "core/settings/AppConfig.h"
#include "platform/SystemInfo.h"
#include "ui/shell/AboutBoxActions.h"
#include "ui/shell/ProgramIcon.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillax {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    const QString title = QString::fromUtf8(config::kProductTitle);
    setWindowTitle(QStringLiteral("关于『") + title + QStringLiteral("』 "));
    // Tracking makes plain moves, with no button held, reach mouseMoveEvent, which hides the line
    // once the mouse is off the links.
    setMouseTracking(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(18);

    auto* picture = new QLabel(this);
    picture->setPixmap(ProgramIcon().pixmap(64, 64));
    // Transparent so that moves over the picture reach the dialog and hide the line.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(picture, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    addTexts(texts);
    addLinks(texts);
    addButtons(texts);
    layout->addLayout(texts, 1);

    // Outside the layout: it is placed under whichever link the mouse is over.
    linkUnderline_ = new QFrame(this);
    linkUnderline_->setObjectName(QStringLiteral("linkUnderline"));
    linkUnderline_->setFrameShape(QFrame::NoFrame);
    // The same colour as the configured link text.
    linkUnderline_->setStyleSheet(QStringLiteral("background-color: #1a5fb4;"));
    // Transparent so that the mouse over the line, which lies just below a label, passes to
    // whatever is underneath.
    linkUnderline_->setAttribute(Qt::WA_TransparentForMouseEvents);
    linkUnderline_->setVisible(false);

    setMinimumWidth(460);
}

void AboutDialog::addTexts(QVBoxLayout* texts) {
    const QString title = QString::fromUtf8(config::kProductTitle);
    const auto plain = [this](const QString& text, const char* name) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        // Moves over the plain texts count as moves over the window, which hide the underline.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
    titleLabel_ = plain(title, "titleLabel");
    QFont big = titleLabel_->font();
    // For example, a 9-point font becomes 13.5 points.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    titleLabel_->setFont(big);
    versionLabel_ = plain(QStringLiteral("版本 ") + config::versionText(), "versionLabel");
    systemLabel_ = plain(SystemValues().SystemVersionText, "systemLabel");
    systemLabel_->setWordWrap(true);
    systemLabel_->setStyleSheet(QStringLiteral("color: #555555;"));
    // With no system text, the label is hidden and takes no room.
    systemLabel_->setVisible(!SystemValues().SystemVersionText.isEmpty());
    makerLabel_ = plain(QStringLiteral("软件制作：岚舟软件"), "makerLabel");
    texts->addWidget(titleLabel_);
    texts->addWidget(versionLabel_);
    texts->addWidget(systemLabel_);
    texts->addSpacing(8);
    texts->addWidget(makerLabel_);
}

void AboutDialog::addLinks(QVBoxLayout* texts) {
    siteLink_ = link(QStringLiteral("岚舟软件："), config::makerSite(),
                     IsMakerPageConfigured(MakerPage::Site));
    siteLink_->setObjectName(QStringLiteral("siteLink"));
    secondSiteLink_ = link(QStringLiteral("青禾软件："), config::makerSecondSite(),
                           IsMakerPageConfigured(MakerPage::SecondSite));
    secondSiteLink_->setObjectName(QStringLiteral("secondSiteLink"));
    mailLink_ =
        link(QStringLiteral("Email："), config::mailAddress(), IsSuggestionMailConfigured());
    mailLink_->setObjectName(QStringLiteral("mailLink"));
    for (QLabel* label : {siteLink_, secondSiteLink_, mailLink_}) {
        auto* row = new QHBoxLayout;
        row->addWidget(label);
        row->addStretch(); // the label is as wide as its text, and so is its underline
        texts->addLayout(row);
    }
    // The stretch pushes the buttons to the bottom.
    texts->addStretch();
}

void AboutDialog::addButtons(QVBoxLayout* texts) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    systemInfoButton_ = new QPushButton(QStringLiteral("系统信息(&S)..."), this);
    systemInfoButton_->setObjectName(QStringLiteral("systemInfoButton"));
    okButton_ = new QPushButton(QStringLiteral("确定"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    // Default, so Enter closes the dialog with accept.
    okButton_->setDefault(true);
    buttons->addWidget(systemInfoButton_);
    buttons->addWidget(okButton_);
    texts->addSpacing(10);
    texts->addLayout(buttons);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(systemInfoButton_, &QPushButton::clicked, this, [] { StartSysInfo(); });
}

QLabel* AboutDialog::link(const QString& caption, const QString& address, bool configured) {
    auto* label = new QLabel(caption + address, this);
    label->setTextFormat(Qt::PlainText);
    // The Maximum horizontal policy keeps the label no wider than its text.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // A page that is not configured is not offered.
    label->setEnabled(configured);
    // Only configured labels get the colour, the hand cursor, the tracking and the filter.
    if (configured) {
        label->setStyleSheet(QStringLiteral("color: #1a5fb4;"));
        label->setCursor(Qt::PointingHandCursor);
        // Tracking makes MouseMove reach the filter without a button held.
        label->setMouseTracking(true);
        label->installEventFilter(this);
    }
    return label;
}

void AboutDialog::underlineAsLink(QLabel* label) {
    const QRect area = label->geometry();
    // The label's geometry is in its parent's coordinates, which are the dialog's. For example, a
    // label at y 80 and 18 high has its bottom at 97, so a 1-pixel line as wide as the label goes
    // at y 98.
    linkUnderline_->setGeometry(area.left(), area.bottom() + 1, area.width(), 1);
    // Raised so that no sibling widget covers the line.
    linkUnderline_->raise();
    linkUnderline_->setVisible(true);
}

void AboutDialog::mouseMoveEvent(QMouseEvent* event) {
    // Any move that reaches the dialog, rather than a filtered link, hides the line.
    linkUnderline_->setVisible(false);
    QDialog::mouseMoveEvent(event);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    // Only the three link labels are handled; every other watched object goes to QDialog.
    if (label != nullptr &&
        (label == siteLink_ || label == secondSiteLink_ || label == mailLink_)) {
        switch (event->type()) {
        case QEvent::MouseMove:
            // Taken here, so that it does not reach the window, whose moves hide the line.
            underlineAsLink(label);
            return true;
        // Enter places the line but lets the event go on.
        case QEvent::Enter:
            underlineAsLink(label);
            break;
        case QEvent::Leave:
            linkUnderline_->setVisible(false);
            break;
        // Only the release is handled, so a release over a link opens it even when the press began
        // elsewhere.
        case QEvent::MouseButtonRelease:
            linkClicked(label);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AboutDialog::linkClicked(QLabel* label) {
    if (label == siteLink_) {
        OpenMakerPage(MakerPage::Site);
    } else if (label == secondSiteLink_) {
        OpenMakerPage(MakerPage::SecondSite);
    } else if (label == mailLink_) {
        // The dialog stays open while the mail is composed.
        ComposeSuggestionMail(this);
    }
}

void ShowAboutBox(QWidget* parent) {
    // A stack object: exec blocks until the box closes, and the box is destroyed on return.
    AboutDialog box(parent);
    box.exec();
}

QAction* AddMakerPageEntry(QMenu* menu, const QString& caption, MakerPage page) {
    // The menu is the action's context, and page is captured by value.
    QAction* action = menu->addAction(caption, menu, [page] { OpenMakerPage(page); });
    action->setEnabled(IsMakerPageConfigured(page));
    return action;
}

QAction* AddSuggestionMailEntry(QMenu* menu, QWidget* owner) {
    // A QPointer, so the entry hands on null once the owner has been deleted.
    QPointer<QWidget> window = owner;
    QAction* action = menu->addAction(QStringLiteral("给软件作者建议"), menu,
                                      [window] { ComposeSuggestionMail(window); });
    action->setEnabled(IsSuggestionMailConfigured());
    return action;
}

} // namespace quillax

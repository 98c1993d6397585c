#include "devices/dlg_edit_unit_info.h"

#include "model/document.h"
#include "model/serial_list.h"
#include "shell/help.h"
#include "shell/prompts.h"
#include "shell/settings.h"
#include "shell/window_placement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace upl::devices {

namespace {

constexpr char kSection[] = "Layout/EditUnit";
constexpr char kNoChange[] = "-- No change --";
constexpr char kDeactivate[] = "Deactivate";
// The width the dialog opens with at 96 dots per inch, unless its contents
// need more; the comment field shows this many lines.
constexpr int kDesignWidth = 340;
constexpr int kCommentLines = 4;

QString various()
{
    return QString::fromLatin1(model::kVariousText);
}

}  // namespace

CDlgEditUnitInfo::CDlgEditUnitInfo(const model::CUPLManagerDoc &doc, QWidget *parent)
    : QDialog(parent),
      doc_(doc),
      serial_(new QLineEdit),
      profile_(new QComboBox),
      password_(new QLineEdit),
      deactivate_(new QCheckBox(QString::fromLatin1(kDeactivate))),
      comment_(new QPlainTextEdit),
      ok_(new QPushButton(QStringLiteral("OK"))),
      cancel_(new QPushButton(QStringLiteral("Cancel")))
{
    setObjectName(QStringLiteral("deviceEditor"));
    shell::enableHelpKey(this, shell::help::kDeviceEditor);

    serial_->setObjectName(QStringLiteral("serials"));
    profile_->setObjectName(QStringLiteral("profile"));
    password_->setObjectName(QStringLiteral("password"));
    deactivate_->setObjectName(QStringLiteral("deactivate"));
    comment_->setObjectName(QStringLiteral("comment"));

    password_->setMaxLength(kPasswordLimit);
    // A long profile name widens the open list, not the dialog.
    profile_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    profile_->setMinimumContentsLength(16);
    comment_->setTabChangesFocus(true);
    comment_->setMinimumHeight(comment_->fontMetrics().lineSpacing() * kCommentLines + scaled(10));
    connect(comment_->document(), &QTextDocument::contentsChange, this, &CDlgEditUnitInfo::limitComment);
    connect(password_, &QLineEdit::textChanged, this, &CDlgEditUnitInfo::onPasswordChanged);
    connect(deactivate_, &QCheckBox::stateChanged, this, &CDlgEditUnitInfo::onDeactivateChanged);

    ok_->setDefault(true);
    ok_->setMinimumWidth(scaled(75));
    cancel_->setMinimumWidth(scaled(75));
    connect(ok_, &QPushButton::clicked, this, &CDlgEditUnitInfo::accept);
    connect(cancel_, &QPushButton::clicked, this, &CDlgEditUnitInfo::reject);

    auto *serialLabel = new QLabel(QStringLiteral("Device serial number(s):"));
    serialLabel->setBuddy(serial_);
    auto *profileLabel = new QLabel(QStringLiteral("Device profile:"));
    profileLabel->setBuddy(profile_);

    auto *options = new QGroupBox(QStringLiteral("Options"));
    auto *optionsLayout = new QGridLayout(options);
    optionsLayout->setContentsMargins(scaled(9), scaled(6), scaled(9), scaled(9));
    optionsLayout->setHorizontalSpacing(scaled(8));
    optionsLayout->setVerticalSpacing(scaled(6));
    auto *passwordLabel = new QLabel(QStringLiteral("Device password:"));
    passwordLabel->setBuddy(password_);
    optionsLayout->addWidget(passwordLabel, 0, 0);
    optionsLayout->addWidget(password_, 0, 1);
    optionsLayout->addWidget(deactivate_, 1, 0, 1, 2);
    optionsLayout->setColumnStretch(1, 1);

    auto *commentGroup = new QGroupBox(QStringLiteral("Comment"));
    auto *commentLayout = new QVBoxLayout(commentGroup);
    commentLayout->setContentsMargins(scaled(9), scaled(6), scaled(9), scaled(9));
    commentLayout->addWidget(comment_);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ok_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled(11), scaled(11), scaled(11), scaled(11));
    layout->setSpacing(scaled(3));
    layout->addWidget(serialLabel);
    layout->addWidget(serial_);
    layout->addSpacing(scaled(6));
    layout->addWidget(profileLabel);
    layout->addWidget(profile_);
    layout->addSpacing(scaled(8));
    layout->addWidget(options);
    layout->addSpacing(scaled(6));
    layout->addWidget(commentGroup, 1);
    layout->addSpacing(scaled(8));
    layout->addLayout(buttons);

    fillFields();
}

CDlgEditUnitInfo::~CDlgEditUnitInfo() = default;

void CDlgEditUnitInfo::setValues(const model::DeviceEditValues &values)
{
    values_ = values;
    editMode_ = !values_.serials.empty();
    fillFields();
}

int CDlgEditUnitInfo::scaled(int pixels) const
{
    return pixels * logicalDpiY() / 96;
}

// --- opening ---------------------------------------------------------------

void CDlgEditUnitInfo::fillFields()
{
    filling_ = true;
    const bool multiple = editMode_ && values_.serials.size() > 1;
    setWindowTitle(editMode_ ? QStringLiteral("Edit Device information") : QStringLiteral("Create Device"));
    // Several devices with different passwords show "[Various]" in clear:
    // typed over, the password is masked again.
    setMasked(!(multiple && values_.password == various()));
    fillProfiles(multiple);
    deactivate_->setTristate(multiple);
    if (!editMode_) {
        serial_->setReadOnly(false);
        serial_->setPalette(palette());
        serial_->clear();
        password_->clear();
        comment_->clear();
        profile_->setCurrentIndex(-1);
        deactivate_->setCheckState(Qt::Unchecked);
    } else {
        serial_->setText(multiple ? various() : QString::asprintf(" %09u", values_.serials.front()));
        serial_->setReadOnly(true);
        // Drawn on the dialog's ground, as a field that takes no typing.
        QPalette readOnly = palette();
        readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
        serial_->setPalette(readOnly);
        password_->setText(values_.password);
        comment_->setPlainText(values_.comment);
        shownPassword_ = password_->text();
        shownComment_ = comment_->toPlainText();
        selectProfile(multiple);
        if (multiple && values_.flags == model::kKeepFlags)
            deactivate_->setCheckState(Qt::PartiallyChecked);
        else
            deactivate_->setCheckState((values_.flags & kDeactivated) ? Qt::Checked : Qt::Unchecked);
    }
    onDeactivateChanged();
    filling_ = false;
    layOutInitialSize();
}

void CDlgEditUnitInfo::fillProfiles(bool multiple)
{
    // The cache's order (ascending id), then sorted by name; profiles of the
    // same name keep the cache's order.
    std::vector<model::tdefProfile> profiles = doc_.allProfiles();
    std::stable_sort(profiles.begin(), profiles.end(), [](const model::tdefProfile &a, const model::tdefProfile &b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    profile_->clear();
    if (multiple)
        profile_->addItem(QString::fromLatin1(kNoChange), model::kKeepProfile);
    for (const model::tdefProfile &p : profiles)
        profile_->addItem(p.name, p.id);
}

void CDlgEditUnitInfo::selectProfile(bool multiple)
{
    // The entry of the devices' own profile, by its id: a name may begin
    // another profile's name or differ from it only in letter case.
    if (values_.profileId != model::kKeepProfile) {
        const int index = profile_->findData(values_.profileId);
        if (index >= 0) {
            profile_->setCurrentIndex(index);
            return;
        }
    }
    // Several devices of different profiles keep theirs unless one is chosen.
    // So does one device whose profile is not in the list (none, or one the
    // server no longer has): preselecting another profile would move the
    // device to it on OK even when only its comment was changed.
    if (!multiple)
        profile_->insertItem(0, QString::fromLatin1(kNoChange), model::kKeepProfile);
    profile_->setCurrentIndex(0);
}

void CDlgEditUnitInfo::setMasked(bool masked)
{
    masked_ = masked;
    password_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

void CDlgEditUnitInfo::onPasswordChanged()
{
    if (filling_ || masked_)
        return;
    if (password_->text() != various())
        setMasked(true);
}

void CDlgEditUnitInfo::onDeactivateChanged()
{
    deactivate_->setText(deactivate_->checkState() == Qt::PartiallyChecked ? QString::fromLatin1(kNoChange)
                                                                            : QString::fromLatin1(kDeactivate));
}

void CDlgEditUnitInfo::limitComment(int position, int removed, int added)
{
    Q_UNUSED(removed);
    if (limiting_ || added <= 0)
        return;
    QTextDocument *document = comment_->document();
    const int length = document->characterCount() - 1;  // without the closing paragraph mark
    if (length <= kCommentLimit)
        return;
    // Cut what was just put in, from its end: the text that was there stays,
    // so that a text set longer than the limit is never shortened by typing.
    const int end = qMin(position + added, length);
    int cut = qMin(length - kCommentLimit, end - position);
    if (cut <= 0)
        return;
    if (document->characterAt(end - cut - 1).isHighSurrogate() && cut < end - position)
        ++cut;  // never half a character
    QTextCursor cursor(document);
    cursor.setPosition(end - cut);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    limiting_ = true;
    cursor.removeSelectedText();
    limiting_ = false;
}

// --- size ------------------------------------------------------------------

void CDlgEditUnitInfo::layOutInitialSize()
{
    layout()->activate();
    const QSize needed = layout()->totalMinimumSize();
    initialSize_ = QSize(qMax(needed.width(), scaled(kDesignWidth)), needed.height());
    setMinimumSize(initialSize_);
    if (!opened_)
        resize(initialSize_);
}

void CDlgEditUnitInfo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (opened_ || event->spontaneous())
        return;
    opened_ = true;
    restoreSize();
}

void CDlgEditUnitInfo::restoreSize()
{
    const std::optional<QSize> stored = shell::storedDialogSize(QString::fromLatin1(kSection), pos());
    if (!stored)
        return;
    int w = stored->width();
    int h = stored->height();
    if (w == initialSize_.width())
        ++w;
    // A size kept from a larger screen would put OK and Cancel out of reach:
    // at most the work area, and never below the initial size.
    if (const QScreen *s = screen()) {
        const QSize area = s->availableGeometry().size();
        w = qMin(w, area.width());
        h = qMin(h, area.height());
    }
    resize(w, h);  // held to the initial size at least
}

void CDlgEditUnitInfo::saveSize()
{
    shell::storeDialogSize(QString::fromLatin1(kSection), size());
}

// --- closing ---------------------------------------------------------------

void CDlgEditUnitInfo::accept()
{
    std::vector<quint32> serials;
    if (!editMode_) {
        model::SerialListResult parsed = model::parseSerialList(serial_->text());
        if (!parsed.ok()) {
            const model::SerialListMessage message = model::serialListMessage(parsed.error);
            shell::prompts().tell(this, message.caption, message.text, QMessageBox::Warning);
            serial_->setFocus(Qt::OtherFocusReason);
            return;
        }
        serials = std::move(parsed.serials);
    }
    // A field left as it opened keeps the value it opened with: the comment
    // field writes every line break as "\n" (a comment written elsewhere may
    // hold "\r\n"), and OK alone must not change a device.
    if (!editMode_ || password_->text() != shownPassword_)
        values_.password = password_->text();
    if (!editMode_ || comment_->toPlainText() != shownComment_)
        values_.comment = comment_->toPlainText();
    const int index = profile_->currentIndex();
    if (index < 0) {
        shell::prompts().tell(this, QString::fromLatin1(model::kNoProfileTitle),
                              QString::fromLatin1(model::kNoProfileText), QMessageBox::Warning);
        profile_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!editMode_)
        values_.serials = std::move(serials);
    values_.profileId = profile_->itemData(index).toUInt();
    switch (deactivate_->checkState()) {
    case Qt::Checked: values_.flags = kDeactivated; break;
    case Qt::PartiallyChecked: values_.flags = model::kKeepFlags; break;
    case Qt::Unchecked: values_.flags = 0; break;
    }
    QDialog::accept();
}

void CDlgEditUnitInfo::done(int result)
{
    if (opened_)
        saveSize();
    QDialog::done(result);
}

}  // namespace upl::devices

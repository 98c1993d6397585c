/*
 * Runs the modal editor for one copy of a profile. The constructor builds and lays out the inputs,
 * fills them from the state that model::openProfileEditor makes, and then connects them, so that
 * every later change writes state_ at once and calls refresh(). refresh() re-derives the "Target
 * default" box and enables OK only while profileEditorOkEnabled accepts opened_, state_ and the
 * polled connection status. accept() runs model::checkProfile: a refusal shows its message and
 * moves the focus through focusRefusal(), and a closing question may still keep the dialog open.
 * Only after both does result_ take the checked profile, and the dialog's size is restored on its
 * first show and stored by done().
 */
#include "profiles/dlg_edit_profile.h"

#include "model/document.h"
#include "model/profile_transfers.h"
#include "profiles/group_check.h"
#include "profiles/time_input.h"
#include "shell/help.h"
#include "shell/prompts.h"
#include "shell/settings.h"
#include "shell/window_placement.h"

#include "uplapi.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace upl::profiles {

namespace {

// Settings section under which restoreSize() and saveSize() keep the dialog size; the tests read
// its wnd_width and wnd_height keys.
constexpr char kSection[] = "Layout/EditProfile";
// The transfer entry (kind) whose section a refusal is about; -1 for none.
int faultKind(model::ProfileFault fault)
{
    using F = model::ProfileFault;
    // Groups the faults by the transfer they name: App* go to 1, System* to 0, File* to 2,
    // Runtime* to 3, Monitor* to 4 and Folder* to 5. Faults such as the time window or the
    // password fall to -1, so focusRefusal() opens no section for them.
    switch (fault) {
    case F::AppVersion:
    case F::AppFileEmpty:
    case F::AppFileTooLong:
    case F::AppNameEmpty:
    case F::AppNameTooLong:
    case F::AppNewer:
    case F::AppOlder: return 1;
    case F::SystemFileEmpty:
    case F::SystemFileTooLong: return 0;
    case F::RuntimeFileEmpty:
    case F::RuntimeFileTooLong: return 3;
    case F::MonitorFileEmpty:
    case F::MonitorFileTooLong: return 4;
    case F::FileSourceEmpty:
    case F::FileNameNot83:
    case F::FileSourceTooLong: return 2;
    case F::FolderEmpty:
    case F::FolderTooLong: return 5;
    default: return -1;
    }
}

// Takes null so that focusRefusal can pass the result of a lookup that finds no input.
void focusOn(QWidget *widget)
{
    if (!widget)
        return;
    widget->setFocus(Qt::OtherFocusReason);
    // Selecting the text of a line edit or spin box means the user's next keystroke replaces the
    // refused value instead of adding to it.
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->selectAll();
    else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
        spin->selectAll();
}

}  // namespace

// Member order matters: state_ is declared before opened_, so opened_ copies the freshly opened
// state and stays the baseline that OK compares against. sections_ is handed state_, the same
// member the dialog's own inputs write. The default status source polls uplGetStatus() until
// setStatusSource replaces it.
CDlgEditProfile::CDlgEditProfile(const model::CUPLManagerDoc &doc, const model::tdefProfile &copy, QWidget *parent)
    : QDialog(parent),
      doc_(doc),
      state_(model::openProfileEditor(copy)),
      opened_(state_),
      status_([] { return uplGetStatus(); }),
      name_(new QLineEdit),
      password_(new QLineEdit),
      reset_(new QCheckBox(QStringLiteral("Reset after transfer"))),
      forceHalt_(new QCheckBox(QStringLiteral("Force halt execution"))),
      deactivate_(new QCheckBox(QStringLiteral("Deactivate"))),
      setPassword_(new QCheckBox(QStringLiteral("Set password in device"))),
      targetDefault_(new QCheckBox(QStringLiteral("Target default"))),
      timeGroup_(new QGroupBox(QStringLiteral("Time interval"))),
      timeCheck_(new CGroupCheck(QStringLiteral("Time interval"))),
      from_(new CTimeInput),
      to_(new CTimeInput),
      sections_(new CTransferSections(state_)),
      ok_(new QPushButton(QStringLiteral("OK"))),
      cancel_(new QPushButton(QStringLiteral("Cancel")))
{
    // The object names let tests and findChild reach the dialog and each input.
    setObjectName(QStringLiteral("profileEditor"));
    setWindowTitle(model::profileEditorTitle(copy));
    setModal(true);
    setSizeGripEnabled(true);

    // F1 anywhere in this window asks helpContext() when the key is pressed, so the help follows
    // whichever part holds the focus at that moment.
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    help->setObjectName(QStringLiteral("helpKey"));
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { shell::helpViewer().showHelp(this, helpContext()); });

    name_->setObjectName(QStringLiteral("name"));
    password_->setObjectName(QStringLiteral("password"));
    reset_->setObjectName(QStringLiteral("resetAfterTransfer"));
    forceHalt_->setObjectName(QStringLiteral("forceHalt"));
    deactivate_->setObjectName(QStringLiteral("deactivate"));
    setPassword_->setObjectName(QStringLiteral("setPassword"));
    targetDefault_->setObjectName(QStringLiteral("targetDefault"));
    timeGroup_->setObjectName(QStringLiteral("timeGroup"));
    timeCheck_->setObjectName(QStringLiteral("timeInterval"));
    from_->setObjectName(QStringLiteral("from"));
    to_->setObjectName(QStringLiteral("to"));
    sections_->setObjectName(QStringLiteral("sections"));

    // The limits are bytes of UTF-8 (limitText); the length in characters is
    // never the tighter one.
    password_->setEchoMode(QLineEdit::Password);
    password_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));  // "*"

    // OK starts disabled because an unchanged profile never enables it; refresh() decides once the
    // inputs are filled. Cancel is not auto-default, so Enter goes to OK.
    ok_->setDefault(true);
    ok_->setEnabled(false);
    // Minimum widths follow the screen's DPI: at 144 dpi, scaled(75) is 75 * 144 / 96 = 112
    // pixels.
    ok_->setMinimumWidth(scaled(75));
    cancel_->setMinimumWidth(scaled(75));
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &CDlgEditProfile::accept);
    connect(cancel_, &QPushButton::clicked, this, &CDlgEditProfile::reject);

    // The profile-wide inputs above the transfer sections: name and
    // password, the options, the time window.
    auto *nameLabel = new QLabel(QStringLiteral("Name:"));
    nameLabel->setBuddy(name_);
    auto *passwordLabel = new QLabel(QStringLiteral("Device password:"));
    passwordLabel->setBuddy(password_);
    auto *texts = new QHBoxLayout;
    texts->setSpacing(scaled(6));
    texts->addWidget(nameLabel);
    // The stretch factors give the name three parts and the password two parts of the width left
    // after the labels and the spacing.
    texts->addWidget(name_, 3);
    texts->addSpacing(scaled(10));
    texts->addWidget(passwordLabel);
    texts->addWidget(password_, 2);

    auto *options = new QGroupBox(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("options"));
    auto *optionsLayout = new QGridLayout(options);
    optionsLayout->setContentsMargins(scaled(9), scaled(6), scaled(9), scaled(9));
    optionsLayout->setHorizontalSpacing(scaled(16));
    optionsLayout->setVerticalSpacing(scaled(5));
    optionsLayout->addWidget(reset_, 0, 0);
    auto *haltRow = new QHBoxLayout;
    haltRow->setContentsMargins(0, 0, 0, 0);
    haltRow->addSpacing(scaled(18));  // under "Reset after transfer", which it depends on
    haltRow->addWidget(forceHalt_);
    optionsLayout->addLayout(haltRow, 1, 0);
    optionsLayout->addWidget(deactivate_, 0, 1);
    optionsLayout->addWidget(setPassword_, 1, 1);
    // "Target default" spans both option columns, and column 2 takes all extra width, so the
    // options stay packed at the left.
    optionsLayout->addWidget(targetDefault_, 2, 0, 1, 2);
    optionsLayout->setColumnStretch(2, 1);

    // "Time interval": the check box takes the caption's place (CGroupCheck),
    // room is left for it above the inputs.
    auto *fromLabel = new QLabel(QStringLiteral("From:"), timeGroup_);
    fromLabel->setBuddy(from_);
    auto *toLabel = new QLabel(QStringLiteral("To:"), timeGroup_);
    toLabel->setBuddy(to_);
    auto *timeLayout = new QGridLayout(timeGroup_);
    // The top margin is the check box's height plus 2 pixels, so From and To sit below the check
    // box that attach() later lays over the frame. The minimum width below keeps that check box
    // from being clipped.
    timeLayout->setContentsMargins(scaled(9), timeCheck_->sizeHint().height() + scaled(2), scaled(9), scaled(9));
    timeLayout->setHorizontalSpacing(scaled(8));
    timeLayout->setVerticalSpacing(scaled(5));
    timeLayout->addWidget(fromLabel, 0, 0);
    timeLayout->addWidget(from_, 0, 1);
    timeLayout->addWidget(toLabel, 1, 0);
    timeLayout->addWidget(to_, 1, 1);
    timeLayout->setColumnStretch(2, 1);
    timeGroup_->setMinimumWidth(timeCheck_->sizeHint().width() + scaled(30));

    auto *groups = new QHBoxLayout;
    groups->setSpacing(scaled(11));
    // The options get three parts of the row's width and the time group one part.
    groups->addWidget(options, 3);
    groups->addWidget(timeGroup_, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled(11), scaled(11), scaled(11), scaled(11));
    layout->setSpacing(scaled(8));
    layout->addLayout(texts);
    layout->addLayout(groups);
    // Only the transfer sections stretch vertically, so they take any extra height.
    layout->addWidget(sections_, 1);
    layout->addLayout(buttons);

    // The check box is a sibling of the group, placed on its frame by hand
    // once the layout placed the group.
    layout->activate();
    // attach() places the check box from the group's geometry, which exists only after
    // layout->activate() has run. Passing false keeps the group visible and only disables its
    // inputs while the box is unchecked.
    timeCheck_->setParent(this);
    timeCheck_->attach(timeGroup_, false);

    // The inputs are filled before their handlers are connected, so no handler runs during the
    // fill. That is why fillInputs copies the shown texts itself.
    fillInputs();
    connectInputs();
    // Opening step 8; what the editor opened with stays the profile as given,
    // so a "Target default" that cannot stay shows as a change.
    updateTargetDefault();
    // refresh() runs once by hand here, since the fill happened before any handler could call it.
    refresh();
    layOutInitialSize();

    // The connection may come and go while nothing is typed.
    auto *statusTimer = new QTimer(this);
    // Polling every 500 ms re-evaluates OK when only the connection status changes, for example
    // when a lost link turns OK off without any input being touched.
    connect(statusTimer, &QTimer::timeout, this, [this] {
        if (!filling_)
            refreshOk();
    });
    statusTimer->start(500);
}

CDlgEditProfile::~CDlgEditProfile() = default;

void CDlgEditProfile::setStatusSource(std::function<int()> status)
{
    // Replacing the source re-evaluates OK at once instead of waiting for the next timer tick.
    status_ = std::move(status);
    refresh();
}

void CDlgEditProfile::setFileBrowser(FileBrowser browser)
{
    sections_->setFileBrowser(std::move(browser));
}

int CDlgEditProfile::scaled(int pixels) const
{
    // Integer arithmetic truncates: 75 at 120 dpi gives 9000 / 96 = 93.
    return pixels * logicalDpiY() / 96;
}

// --- the inputs --------------------------------------------------------------

void CDlgEditProfile::fillInputs()
{
    // filling_ tells the handlers and the status timer that the widgets are being set from state_,
    // not changed by the user.
    filling_ = true;
    const model::ProfileOptions &o = state_.options;
    name_->setText(state_.texts.name);
    // Seeds the last-accepted texts that limitText diffs against on the first edit; limitText
    // never saw the filled texts, because they were set before connectInputs ran.
    shownName_ = name_->text();
    password_->setText(state_.texts.password);
    shownPassword_ = password_->text();
    reset_->setChecked(o.resetAfterTransfer);
    forceHalt_->setChecked(o.forceHalt);
    // Force halt is usable only while "Reset after transfer" is on, the same rule the reset
    // handler keeps on every toggle.
    forceHalt_->setEnabled(o.resetAfterTransfer);
    deactivate_->setChecked(o.deactivate);
    setPassword_->setChecked(o.setPassword);
    targetDefault_->setChecked(o.targetDefault);
    from_->setMinutes(o.startMinutes);
    to_->setMinutes(o.stopMinutes);
    timeCheck_->setCheck(o.timeInterval);
    sections_->reload();
    filling_ = false;
}

void CDlgEditProfile::connectInputs()
{
    // limitText runs before the filling_ test, so the shown copy follows every text the edit
    // takes. state_ then takes the trimmed text from shownName_, never the raw text of the edit.
    connect(name_, &QLineEdit::textChanged, this, [this] {
        limitText(name_, model::ProfileTextField::Name, shownName_);
        if (filling_)
            return;
        state_.texts.name = shownName_;
        refresh();
    });
    connect(password_, &QLineEdit::textChanged, this, [this] {
        limitText(password_, model::ProfileTextField::Password, shownPassword_);
        if (filling_)
            return;
        state_.texts.password = shownPassword_;
        refresh();
    });

    // Binds one check box to one bool member of ProfileOptions through a pointer to member, so
    // each plain option writes state_ and calls refresh() in the same way.
    const auto option = [this](QCheckBox *box, bool model::ProfileOptions::*member) {
        connect(box, &QCheckBox::toggled, this, [this, member](bool on) {
            if (filling_)
                return;
            state_.options.*member = on;
            refresh();
        });
    };
    option(deactivate_, &model::ProfileOptions::deactivate);
    option(setPassword_, &model::ProfileOptions::setPassword);
    option(targetDefault_, &model::ProfileOptions::targetDefault);
    option(forceHalt_, &model::ProfileOptions::forceHalt);
    option(timeCheck_, &model::ProfileOptions::timeInterval);
    // Reset gets its own handler. Unchecking it also unchecks Force halt, whose toggled handler
    // writes forceHalt = false into state_ before this handler calls refresh().
    connect(reset_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_)
            return;
        state_.options.resetAfterTransfer = on;
        // "Force halt execution" goes with "Reset after transfer".
        forceHalt_->setEnabled(on);
        if (!on)
            forceHalt_->setChecked(false);
        refresh();
    });
    // The time handlers do not test filling_. Any value they get is written to state_, while
    // refresh() still returns early as long as filling_ is set.
    connect(from_, &CTimeInput::timeChanged, this, [this](int minutes) {
        state_.options.startMinutes = minutes;
        refresh();
    });
    connect(to_, &CTimeInput::timeChanged, this, [this](int minutes) {
        state_.options.stopMinutes = minutes;
        refresh();
    });
    // Changes made in the transfer sections are already in the shared state, so only refresh() is
    // needed here.
    connect(sections_, &CTransferSections::changed, this, &CDlgEditProfile::refresh);
}

// Runs on every text change before the text reaches state_. A text within the byte limit is
// accepted as it is; otherwise it is compared with the last accepted text to find the inserted
// run, which is cut to the bytes left. Example with the 64-byte name: 60 'a' with the cursor at 30
// and "üüü" pasted make 66 bytes. The prefix and suffix are 30 each, room is 64 - 60 = 4, the
// paste is cut to "üü", and the cursor lands at 32.
void CDlgEditProfile::limitText(QLineEdit *edit, model::ProfileTextField field, QString &shown)
{
    const QString text = edit->text();
    const qsizetype limit = model::profileTextLimit(field);
    if (model::utf8Size(text) <= limit) {
        shown = text;
        return;
    }
    // Keep what was there and as much of the new text as fits, in whole
    // characters, where it went in.
    const qsizetype common = qMin(text.size(), shown.size());
    qsizetype prefix = 0;
    // The prefix is the leading characters both texts share and the suffix the trailing ones. The
    // suffix is bounded by common - prefix, so the two never overlap in the shorter text.
    while (prefix < common && text[prefix] == shown[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix && text[text.size() - 1 - suffix] == shown[shown.size() - 1 - suffix])
        ++suffix;
    // Backing off one unit keeps a surrogate pair from being split between the kept head or tail
    // and the inserted run, which cutUtf8 cuts in whole characters.
    if (prefix > 0 && text[prefix - 1].isHighSurrogate())
        --prefix;
    if (suffix > 0 && text[text.size() - suffix].isLowSurrogate())
        --suffix;
    const QStringView all(text);
    const QStringView head = all.first(prefix);
    const QStringView tail = all.last(suffix);
    const qsizetype room = limit - model::utf8Size(head) - model::utf8Size(tail);
    QString kept;
    qsizetype cursor = 0;
    // A room below zero means the unchanged parts alone exceed the limit. The whole text is then
    // cut from its start, and the cursor goes to its end.
    if (room >= 0) {
        const QString inserted = model::cutUtf8(all.sliced(prefix, text.size() - prefix - suffix), room);
        kept = head.toString() + inserted + tail.toString();
        cursor = prefix + inserted.size();
    } else {
        kept = model::cutUtf8(all, limit);
        cursor = kept.size();
    }
    shown = kept;
    // Blocking signals keeps setText from running this handler again; shown already holds the
    // result.
    const QSignalBlocker block(edit);
    edit->setText(kept);
    edit->setCursorPosition(int(cursor));
}

// --- after every change --------------------------------------------------------

void CDlgEditProfile::updateTargetDefault()
{
    // When the model allows a target default for the current state, the box shows the model's
    // text, which the tests expect to name the target. Otherwise it shows the plain caption and is
    // disabled and unchecked.
    const model::TargetDefaultState target = model::targetDefaultState(state_);
    targetDefault_->setText(target.enabled ? target.text : QStringLiteral("Target default"));
    targetDefault_->setEnabled(target.enabled);
    if (!target.enabled && targetDefault_->isChecked())
        targetDefault_->setChecked(false);  // the state follows through toggled()
    // Copies the box into state_ even when toggled() did not fire, for instance when the box was
    // already unchecked.
    state_.options.targetDefault = targetDefault_->isChecked();
}

void CDlgEditProfile::refresh()
{
    // Skipped while filling_ is set, because the state is then only partly written.
    if (filling_)
        return;
    updateTargetDefault();
    refreshOk();
}

void CDlgEditProfile::refreshOk()
{
    // With no status source, the status counts as 0.
    ok_->setEnabled(model::profileEditorOkEnabled(opened_, state_, status_ ? status_() : 0));
}

int CDlgEditProfile::helpContext() const
{
    // Any focus inside the transfer sections gets the sections' own context; the tests get
    // kProfileApplication from the transfer list while the application kind is shown.
    const QWidget *focus = focusWidget();
    if (focus && (focus == sections_ || sections_->isAncestorOf(focus)))
        return sections_->helpContext();
    return shell::help::kProfileEditor;
}

bool CDlgEditProfile::resultChanged() const
{
    // Compared field by field for what a request carries, as the model decides. The profiles
    // window reads it after exec().
    return model::profileRequestChanged(opened_, result_);
}

// --- OK ------------------------------------------------------------------------

void CDlgEditProfile::accept()
{
    // Guards calls of accept() that do not come through the disabled button.
    if (!ok_->isEnabled())
        return;
    // The check sees the opening state, the edited state and every profile of the document, which
    // is what name and target-default clashes need.
    const model::ProfileCheck check = model::checkProfile(opened_, state_, doc_.allProfiles());
    // Limits the check restored go back into state_ and into the sections' inputs before any
    // message, so they show their opening text even when this same check refuses.
    if (!check.restored.empty()) {
        model::applyRestoredLimits(state_, opened_, check);
        sections_->applyRestored();
    }
    if (!check.ok()) {
        shell::prompts().tell(this, check.message.caption, check.message.text, QMessageBox::Warning);
        focusRefusal(check);
        // refresh() re-derives OK from the state as it stands after the restore.
        refresh();
        return;
    }
    refresh();
    // A closing question answered No returns with the dialog open and result_ unchanged.
    if (check.question != model::ProfileQuestion::None) {
        const model::ProfilePrompt question = model::profileQuestionPrompt(check.question);
        if (!shell::prompts().askYesNoWithIcon(this, question.caption, question.text, QMessageBox::Warning))
            return;
    }
    // result_ takes the profile composed by the check, not state_, and is set only on this path,
    // so editedProfile() is meaningful only after Accepted.
    result_ = check.profile;
    QDialog::accept();
}

void CDlgEditProfile::focusRefusal(const model::ProfileCheck &check)
{
    using model::LimitField;
    using model::LimitSection;
    using model::ProfileFault;
    // The focus is chosen in three tiers: a focus the check names, then the refused firmware
    // limit, then the input or transfer entry the fault concerns. The version and name inputs
    // belong to the application section, so it is shown first.
    switch (check.focus) {
    case model::ProfileFocus::Name: focusOn(name_); return;
    case model::ProfileFocus::AppVersion:
        sections_->showKind(1);
        focusOn(sections_->appVersionInput());
        return;
    case model::ProfileFocus::AppName:
        sections_->showKind(1);
        focusOn(sections_->appNameInput());
        return;
    case model::ProfileFocus::AppNewer:
        focusOn(sections_->limitInput({LimitSection::Application, LimitField::Newer}));
        return;
    case model::ProfileFocus::AppOlder:
        focusOn(sections_->limitInput({LimitSection::Application, LimitField::Older}));
        return;
    case model::ProfileFocus::None: break;
    }
    // The refusals without a focus of their own: the refused firmware limit,
    // else the input or the transfer the message is about.
    if (check.limit) {
        focusOn(sections_->limitInput(*check.limit));
        return;
    }
    switch (check.fault) {
    case ProfileFault::TimeWindowTooShort: focusOn(from_); return;
    case ProfileFault::TargetDefaultTaken: focusOn(targetDefault_); return;
    case ProfileFault::PasswordTooLong: focusOn(password_); return;
    default: break;
    }
    // A fault that maps to a transfer kind shows that section and focuses the transfer list. A
    // fault without a kind leaves the focus where it was.
    if (const int kind = faultKind(check.fault); kind >= 0) {
        sections_->showKind(kind);
        focusOn(sections_->transferList());
    }
}

// --- size ----------------------------------------------------------------------

void CDlgEditProfile::layOutInitialSize()
{
    // Texts set since the widgets were made ask for their room by posted
    // layout requests.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Activating after flushing the posted requests gives a size hint that includes the filled
    // texts.
    layout()->activate();
    QSize size = layout()->totalSizeHint();
    if (const QScreen *s = screen())
        size = size.boundedTo(s->availableGeometry().size() * 9 / 10);
    initialSize_ = size.expandedTo(layout()->totalMinimumSize());
    resize(initialSize_);
}

void CDlgEditProfile::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show the application asks for restores the stored size. Spontaneous shows
    // from the window system, such as a restore from minimized, and any later show keep the
    // current size.
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    restoreSize();
}

void CDlgEditProfile::restoreSize()
{
    // Without a stored size, the laid-out initial size stays.
    const std::optional<QSize> stored = shell::storedDialogSize(QString::fromLatin1(kSection), pos());
    if (!stored)
        return;
    int w = stored->width();
    int h = stored->height();
    // A size kept from a larger screen would put OK and Cancel out of reach.
    if (const QScreen *s = screen()) {
        const QSize area = s->availableGeometry().size();
        w = qMin(w, area.width());
        h = qMin(h, area.height());
    }
    // minimumSize() wins over both the stored and the clamped size.
    resize(QSize(w, h).expandedTo(minimumSize()));
}

void CDlgEditProfile::saveSize()
{
    shell::storeDialogSize(QString::fromLatin1(kSection), size());
}

void CDlgEditProfile::done(int result)
{
    // done() is reached by accept, reject and closing the window alike, so every shown dialog
    // stores its size. A dialog never shown has only its laid-out size and stores nothing.
    if (shown_)
        saveSize();
    QDialog::done(result);
}

}  // namespace upl::profiles

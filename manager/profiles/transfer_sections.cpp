/*
 * A profile editor panel that pairs a checkable list of transfer kinds with a group box whose
 * stacked page shows the current kind's details. It holds a reference to a ProfileEditorState that
 * the caller owns; every widget is filled from that state and every user edit is written back into
 * it, followed by changed(). rebuildList() fills the list from the transfer entries for
 * state_.target, and showDetail() picks the page and fills it for the current item. The
 * Ui::filling flag is set whenever widgets are set from the state, so the signals this raises do
 * not write the same values back. Browsing for a file goes through the FileBrowser callback set by
 * setFileBrowser(); without one the "..." buttons do nothing.
 */
#include "profiles/transfer_sections.h"

#include "model/profile_transfers.h"
#include "shell/help.h"
#include "shell/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace upl::profiles {

using model::LimitField;
using model::LimitSection;
using model::SectionOption;
using model::TransferKind;

namespace {

// Each list item stores its TransferKind as an int under this role; kindOf() reads it back and
// itemOf() searches for it.
constexpr int kKindRole = Qt::UserRole;

// A "File:" row: the label, the path and its "..." button.
struct PathRow {
    QLabel *label = nullptr;
    QLineEdit *path = nullptr;
    QPushButton *browse = nullptr;
};

// Makes the label, path edit and "..." button as children of the page. The edit and button share
// one horizontal layout that starts in column 1 and spans columnSpan columns, so the path
// stretches while the button stays narrow. Each page passes a span matching its own grid: 2 for
// the application and file pages, 4 for the firmware page.
PathRow addPathRow(QGridLayout *grid, int row, QWidget *page, int columnSpan)
{
    PathRow r{new QLabel(QStringLiteral("File:"), page), new QLineEdit(page),
              new QPushButton(QStringLiteral("..."), page)};
    r.label->setBuddy(r.path);
    // The button width is fixed at the width of "..." plus 24 pixels of padding, so it does not
    // grow with the grid.
    r.browse->setFixedWidth(r.browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(r.path, 1);
    line->addWidget(r.browse);
    grid->addWidget(r.label, row, 0);
    grid->addLayout(line, row, 1, 1, columnSpan);
    return r;
}

// ClickFocus keeps these display-only fields out of the Tab order while still letting a click
// place the cursor in them.
QLineEdit *readOnlyEdit(QWidget *page)
{
    auto *edit = new QLineEdit(page);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    return edit;
}

}  // namespace

// Holds every widget pointer for the panel; the constructor allocates it and the destructor
// deletes it. The pages are built once, and showDetail() switches between them instead of
// rebuilding them.
struct CTransferSections::Ui {
    QTreeWidget *list = nullptr;
    QGroupBox *group = nullptr;
    QStackedWidget *pages = nullptr;
    QWidget *emptyPage = nullptr;

    // Application.
    QWidget *appPage = nullptr;
    PathRow appFile;
    QLineEdit *appName = nullptr;
    QLineEdit *appVersion = nullptr;
    QCheckBox *appDowngrade = nullptr;
    QCheckBox *appNewerCheck = nullptr;
    QLineEdit *appNewer = nullptr;
    QCheckBox *appOlderCheck = nullptr;
    QLineEdit *appOlder = nullptr;

    // System, runtime and monitor firmware.
    QWidget *firmwarePage = nullptr;
    PathRow firmwareFile;
    QLineEdit *target = nullptr;
    QLineEdit *system = nullptr;
    QLineEdit *runtime = nullptr;
    QLineEdit *monitor = nullptr;
    QCheckBox *firmwareDowngrade = nullptr;
    QCheckBox *firmwareNewerCheck = nullptr;
    QCheckBox *firmwareOlderCheck = nullptr;
    // The order of limitLabels matches the limit edits in the constructor and in showDetail():
    // index 0 and 2 are the System labels, 1 and 3 the Runtime labels.
    std::array<QLabel *, 4> limitLabels{};  // newer system, newer runtime, older system, older runtime
    QLineEdit *newerSystem = nullptr;
    QLineEdit *newerRuntime = nullptr;
    QLineEdit *olderSystem = nullptr;
    QLineEdit *olderRuntime = nullptr;

    // File transfer and directory synchronisation.
    QWidget *filePage = nullptr;
    PathRow source;
    QLabel *destinationLabel = nullptr;
    QComboBox *destination = nullptr;
    QCheckBox *removeAfter = nullptr;
    QLabel *removeNote = nullptr;

    // Empty when the list has no current item; the input handlers then ignore edits.
    std::optional<TransferKind> shown;  // the kind the detail group shows
    // While true, the item, text, toggle and destination handlers return at once, so filling
    // widgets from state_ never writes back into state_ or emits changed().
    bool filling = false;               // the widgets are being set from the state
};

CTransferSections::CTransferSections(model::ProfileEditorState &state, QWidget *parent)
    : QWidget(parent), state_(state), ui_(new Ui)
{
    Ui &u = *ui_;
    u.list = new QTreeWidget(this);
    u.list->setObjectName(QStringLiteral("transferList"));
    u.list->setColumnCount(1);
    u.list->setHeaderLabels({QStringLiteral("Great")});
    u.list->setHeaderHidden(true);
    u.list->setRootIsDecorated(false);
    u.list->setUniformRowHeights(true);
    u.list->setSelectionMode(QAbstractItemView::SingleSelection);
    u.list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The single column is stretched to the list's width; the header text itself is hidden.
    u.list->header()->setStretchLastSection(true);
    {
        // Wide enough for the longest entry with its check box.
        const int text = u.list->fontMetrics().horizontalAdvance(QStringLiteral("Directory synchronization"));
        // The 44 and 64 pixels leave room for the check box and margins, so the list neither cuts
        // off "Directory synchronization" nor grows much wider than it.
        u.list->setMinimumWidth(text + 44);
        u.list->setMaximumWidth(text + 64);
    }

    u.group = new QGroupBox(this);
    u.pages = new QStackedWidget(u.group);
    auto *groupLayout = new QVBoxLayout(u.group);
    groupLayout->addWidget(u.pages);
    // The empty page is added first, and showDetail() shows it whenever no item is current.
    u.emptyPage = new QWidget(u.pages);
    u.pages->addWidget(u.emptyPage);

    // Application.
    {
        u.appPage = new QWidget(u.pages);
        auto *grid = new QGridLayout(u.appPage);
        grid->setContentsMargins(0, 0, 0, 0);
        u.appFile = addPathRow(grid, 0, u.appPage, 2);
        // The application path can only be set through the "..." button; typing into it is
        // blocked.
        u.appFile.path->setReadOnly(true);
        u.appName = new QLineEdit(u.appPage);
        u.appVersion = new QLineEdit(u.appPage);
        auto *nameLabel = new QLabel(QStringLiteral("Name:"), u.appPage);
        auto *versionLabel = new QLabel(QStringLiteral("Version:"), u.appPage);
        nameLabel->setBuddy(u.appName);
        versionLabel->setBuddy(u.appVersion);
        grid->addWidget(nameLabel, 1, 0);
        grid->addWidget(u.appName, 1, 1, 1, 2);
        grid->addWidget(versionLabel, 2, 0);
        grid->addWidget(u.appVersion, 2, 1);
        u.appDowngrade = new QCheckBox(QStringLiteral("Allow downgrade"), u.appPage);
        u.appNewerCheck = new QCheckBox(QStringLiteral("Only newer than"), u.appPage);
        u.appOlderCheck = new QCheckBox(QStringLiteral("Only older than"), u.appPage);
        u.appNewer = new QLineEdit(u.appPage);
        u.appOlder = new QLineEdit(u.appPage);
        grid->addWidget(u.appDowngrade, 3, 0, 1, 3);
        grid->addWidget(u.appNewerCheck, 4, 0);
        grid->addWidget(u.appNewer, 4, 1);
        grid->addWidget(u.appOlderCheck, 5, 0);
        grid->addWidget(u.appOlder, 5, 1);
        // Columns 1 and 2 take the spare width, and row 6 takes the spare height, so the rows stay
        // packed at the top.
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
        grid->setRowStretch(6, 1);
        u.pages->addWidget(u.appPage);
    }

    // Firmware.
    {
        u.firmwarePage = new QWidget(u.pages);
        auto *grid = new QGridLayout(u.firmwarePage);
        grid->setContentsMargins(0, 0, 0, 0);
        u.firmwareFile = addPathRow(grid, 0, u.firmwarePage, 4);
        u.firmwareFile.path->setReadOnly(true);
        u.target = readOnlyEdit(u.firmwarePage);
        u.system = readOnlyEdit(u.firmwarePage);
        u.runtime = readOnlyEdit(u.firmwarePage);
        u.monitor = readOnlyEdit(u.firmwarePage);
        grid->addWidget(new QLabel(QStringLiteral("Target:"), u.firmwarePage), 1, 0);
        grid->addWidget(u.target, 1, 1, 1, 4);
        // The three versions of the file side by side, under "Target:".
        auto *systemLabel = new QLabel(QStringLiteral("System:"), u.firmwarePage);
        auto *runtimeLabel = new QLabel(QStringLiteral("Runtime:"), u.firmwarePage);
        auto *monitorLabel = new QLabel(QStringLiteral("Monitor:"), u.firmwarePage);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(u.system, 1);
        line->addSpacing(8);
        line->addWidget(runtimeLabel);
        line->addWidget(u.runtime, 1);
        line->addSpacing(8);
        line->addWidget(monitorLabel);
        line->addWidget(u.monitor, 1);
        grid->addWidget(systemLabel, 2, 0);
        // The System label sits in column 0 like the other row labels, while the three version
        // fields share one layout spanning columns 1 to 4.
        grid->addLayout(line, 2, 1, 1, 4);
        u.firmwareDowngrade = new QCheckBox(QStringLiteral("Allow downgrade"), u.firmwarePage);
        u.firmwareNewerCheck = new QCheckBox(QStringLiteral("Only newer than"), u.firmwarePage);
        u.firmwareOlderCheck = new QCheckBox(QStringLiteral("Only older than"), u.firmwarePage);
        u.newerSystem = new QLineEdit(u.firmwarePage);
        u.newerRuntime = new QLineEdit(u.firmwarePage);
        u.olderSystem = new QLineEdit(u.firmwarePage);
        u.olderRuntime = new QLineEdit(u.firmwarePage);
        grid->addWidget(u.firmwareDowngrade, 3, 0, 1, 5);
        const std::array<QLineEdit *, 4> limits = {u.newerSystem, u.newerRuntime, u.olderSystem, u.olderRuntime};
        // Places the four limit inputs in a 2 × 2 grid: i < 2 gives row 4 (newer) and otherwise
        // row 5 (older), and even i gives the System label in column 1 while odd i gives the
        // Runtime label in column 3. Each edit goes in the column after its label; for example, i
        // = 3 puts "Runtime:" at row 5, column 3 and olderRuntime at column 4.
        for (std::size_t i = 0; i < limits.size(); ++i) {
            u.limitLabels[i] =
                new QLabel(i % 2 == 0 ? QStringLiteral("System:") : QStringLiteral("Runtime:"), u.firmwarePage);
            u.limitLabels[i]->setBuddy(limits[i]);
            const int row = i < 2 ? 4 : 5;
            const int column = i % 2 == 0 ? 1 : 3;
            grid->addWidget(u.limitLabels[i], row, column);
            grid->addWidget(limits[i], row, column + 1);
        }
        grid->addWidget(u.firmwareNewerCheck, 4, 0);
        grid->addWidget(u.firmwareOlderCheck, 5, 0);
        // Only the edit columns 2 and 4 stretch, so the labels keep their natural width.
        grid->setColumnStretch(2, 1);
        grid->setColumnStretch(4, 1);
        grid->setRowStretch(6, 1);
        u.pages->addWidget(u.firmwarePage);
    }

    // File transfer and directory synchronisation share the path and the list.
    {
        u.filePage = new QWidget(u.pages);
        auto *grid = new QGridLayout(u.filePage);
        grid->setContentsMargins(0, 0, 0, 0);
        // The file page serves both File and Folder; showDetail() changes the label text and shows
        // the remove option only for Folder.
        u.source = addPathRow(grid, 0, u.filePage, 2);
        // The label reads "File:" or "Directory:": room for the longer one.
        u.source.label->setMinimumWidth(u.source.label->fontMetrics().horizontalAdvance(QStringLiteral("Directory:")));
        u.destinationLabel = new QLabel(QStringLiteral("Destination:"), u.filePage);
        u.destination = new QComboBox(u.filePage);
        u.destination->addItems(model::destinationChoices());
        u.destinationLabel->setBuddy(u.destination);
        grid->addWidget(u.destinationLabel, 1, 0);
        grid->addWidget(u.destination, 1, 1);
        u.removeAfter = new QCheckBox(QStringLiteral("Remove after transfer"), u.filePage);
        u.removeNote = new QLabel(QStringLiteral("Requires runtime 1.12.00"), u.filePage);
        grid->addWidget(u.removeAfter, 2, 0, 1, 2);
        grid->addWidget(u.removeNote, 3, 0, 1, 3);
        grid->setColumnStretch(2, 1);
        grid->setRowStretch(4, 1);
        u.pages->addWidget(u.filePage);
    }

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(u.list);
    layout->addWidget(u.group, 1);

    // Every version input and field holds the longest version whole.
    const int versionWidth = fontMetrics().horizontalAdvance(QStringLiteral("255.99.99")) + 16;
    for (QLineEdit *edit : {u.appVersion, u.appNewer, u.appOlder, u.system, u.runtime, u.monitor, u.newerSystem,
                            u.newerRuntime, u.olderSystem, u.olderRuntime})
        edit->setMinimumWidth(versionWidth);

    // Names for the tests and for the editor's own lookups.
    const std::pair<QWidget *, const char *> names[] = {
        {u.group, "detailGroup"},
        {u.appFile.path, "appFile"},
        {u.appFile.browse, "appBrowse"},
        {u.appName, "appName"},
        {u.appVersion, "appVersion"},
        {u.appDowngrade, "appDowngrade"},
        {u.appNewerCheck, "appOnlyNewer"},
        {u.appNewer, "appNewer"},
        {u.appOlderCheck, "appOnlyOlder"},
        {u.appOlder, "appOlder"},
        {u.firmwareFile.path, "firmwareFile"},
        {u.firmwareFile.browse, "firmwareBrowse"},
        {u.target, "target"},
        {u.system, "system"},
        {u.runtime, "runtime"},
        {u.monitor, "monitor"},
        {u.firmwareDowngrade, "firmwareDowngrade"},
        {u.firmwareNewerCheck, "firmwareOnlyNewer"},
        {u.firmwareOlderCheck, "firmwareOnlyOlder"},
        {u.newerSystem, "newerSystem"},
        {u.newerRuntime, "newerRuntime"},
        {u.olderSystem, "olderSystem"},
        {u.olderRuntime, "olderRuntime"},
        {u.source.label, "sourceLabel"},
        {u.source.path, "source"},
        {u.source.browse, "sourceBrowse"},
        {u.destination, "destination"},
        {u.removeAfter, "removeAfter"},
        {u.removeNote, "removeNote"},
    };
    // These object names let code outside this class find the widgets by findChild().
    for (const auto &[widget, name] : names)
        widget->setObjectName(QLatin1StringView(name));

    // The handlers are connected before reload(), which is safe because rebuildList() sets filling
    // and blocks the list's signals while it fills. It then calls showDetail() directly.
    connectInputs();
    reload();
}

CTransferSections::~CTransferSections()
{
    delete ui_;
}

void CTransferSections::connectInputs()
{
    Ui &u = *ui_;
    // Runs for user selection and for showKind(). It does not run during rebuildList(), which
    // blocks the list's signals and calls showDetail() itself.
    connect(u.list, &QTreeWidget::currentItemChanged, this, [this] { showDetail(); });
    // itemChanged also fires when refreshChecks() sets check states without blocking signals, so
    // the filling test is what keeps those from being written back. showDetail() runs again
    // because enabling a kind can change which detail inputs are enabled.
    connect(u.list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        if (ui_->filling)
            return;
        model::setTransferEnabled(state_, kindOf(item), item->checkState(0) == Qt::Checked);
        showDetail();
        emit changed();
    });
    connect(u.list, &QTreeWidget::customContextMenuRequested, this, &CTransferSections::openContextMenu);

    // Texts as typed.
    const auto typed = [this](QLineEdit *edit, auto write) {
        connect(edit, &QLineEdit::textEdited, this, [this, write] {
            if (ui_->filling || !ui_->shown)
                return;
            write(*ui_->shown);
            emit changed();
        });
    };
    typed(u.appName,
          [this](TransferKind) { state_.texts.appName = limited(ui_->appName, model::ProfileTextField::AppName); });
    typed(u.appVersion, [this](TransferKind) { state_.texts.appVersion = ui_->appVersion->text(); });
    typed(u.appNewer, [this](TransferKind) {
        state_.texts.limits[std::size_t(LimitSection::Application)].newer = ui_->appNewer->text();
    });
    typed(u.appOlder, [this](TransferKind) {
        state_.texts.limits[std::size_t(LimitSection::Application)].older = ui_->appOlder->text();
    });
    // The pointer to member picks which of the four LimitTexts strings the edit writes. The
    // section comes from the shown kind, and when limitSectionOf() gives no section the edit is
    // ignored and changed() is not emitted.
    const auto firmwareLimit = [this](QLineEdit *edit, QString model::LimitTexts::*field) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit, field] {
            if (ui_->filling || !ui_->shown)
                return;
            if (const std::optional<LimitSection> section = model::limitSectionOf(*ui_->shown)) {
                state_.texts.limits[std::size_t(*section)].*field = edit->text();
                emit changed();
            }
        });
    };
    firmwareLimit(u.newerSystem, &model::LimitTexts::newer);
    firmwareLimit(u.newerRuntime, &model::LimitTexts::newerRuntime);
    firmwareLimit(u.olderSystem, &model::LimitTexts::older);
    firmwareLimit(u.olderRuntime, &model::LimitTexts::olderRuntime);
    typed(u.source.path, [this](TransferKind kind) {
        model::applyPath(state_, kind, limited(ui_->source.path, model::ProfileTextField::Path));
    });

    // The option check boxes of the shown section.
    const auto option = [this](QCheckBox *box, SectionOption which) {
        connect(box, &QCheckBox::toggled, this, [this, which](bool on) {
            if (ui_->filling || !ui_->shown)
                return;
            model::setSectionOption(state_, *ui_->shown, which, on);
            showDetail();
            emit changed();
        });
    };
    option(u.appDowngrade, SectionOption::AllowDowngrade);
    option(u.appNewerCheck, SectionOption::OnlyNewer);
    option(u.appOlderCheck, SectionOption::OnlyOlder);
    option(u.firmwareDowngrade, SectionOption::AllowDowngrade);
    option(u.firmwareNewerCheck, SectionOption::OnlyNewer);
    option(u.firmwareOlderCheck, SectionOption::OnlyOlder);
    option(u.removeAfter, SectionOption::RemoveAfterTransfer);

    // activated fires only on a user choice, not for setCurrentIndex() in showDetail().
    connect(u.destination, &QComboBox::activated, this, [this](int index) {
        if (ui_->filling || !ui_->shown)
            return;
        model::chooseDestination(state_, *ui_->shown, index);
        emit changed();
    });

    for (QPushButton *browse : {u.appFile.browse, u.firmwareFile.browse, u.source.browse})
        connect(browse, &QPushButton::clicked, this, &CTransferSections::browse);
}

void CTransferSections::setFileBrowser(FileBrowser browser)
{
    browser_ = std::move(browser);
}

// Converts the stored int back without checking it, so every item must have been given the role by
// rebuildList().
TransferKind CTransferSections::kindOf(const QTreeWidgetItem *item)
{
    return TransferKind(item->data(0, kKindRole).toInt());
}

// Linear search of the top-level items; returns nullptr when the current target has no entry of
// that kind.
QTreeWidgetItem *CTransferSections::itemOf(TransferKind kind) const
{
    for (int i = 0; i < ui_->list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ui_->list->topLevelItem(i);
        if (kindOf(item) == kind)
            return item;
    }
    return nullptr;
}

void CTransferSections::reload()
{
    rebuildList(std::nullopt);
}

// Clears and refills the list with signals blocked, so neither currentItemChanged nor itemChanged
// runs during the rebuild. The requested kind is selected when it is still listed, and otherwise
// the first row is. With an empty list, topLevelItem(0) gives nullptr, no item is current, and
// showDetail() shows the empty page.
void CTransferSections::rebuildList(std::optional<TransferKind> select)
{
    Ui &u = *ui_;
    u.filling = true;
    {
        const QSignalBlocker block(u.list);
        u.list->clear();
        for (const model::TransferEntry &entry : model::transferEntries(state_.target)) {
            auto *item = new QTreeWidgetItem(u.list, {entry.text});
            item->setData(0, kKindRole, int(entry.kind));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(0, model::transferEnabled(state_, entry.kind) ? Qt::Checked : Qt::Unchecked);
        }
        QTreeWidgetItem *current = select ? itemOf(*select) : nullptr;
        if (!current)
            current = u.list->topLevelItem(0);
        u.list->setCurrentItem(current);
    }
    u.filling = false;
    showDetail();
}

// Updates only the check marks, keeping the items and the current row. This is enough when a
// change can alter which kinds are enabled but not which kinds are listed.
void CTransferSections::refreshChecks()
{
    Ui &u = *ui_;
    u.filling = true;
    for (int i = 0; i < u.list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = u.list->topLevelItem(i);
        item->setCheckState(0, model::transferEnabled(state_, kindOf(item)) ? Qt::Checked : Qt::Unchecked);
    }
    u.filling = false;
}

void CTransferSections::showDetail()
{
    Ui &u = *ui_;
    const QTreeWidgetItem *current = u.list->currentItem();
    // The shown kind is taken before filling is set, so even the empty-page path leaves the
    // handlers with an up-to-date kind.
    u.shown = current ? std::optional(kindOf(current)) : std::nullopt;
    u.filling = true;
    if (!u.shown) {
        u.group->setTitle(QString());
        u.pages->setCurrentWidget(u.emptyPage);
        u.filling = false;
        return;
    }
    const TransferKind kind = *u.shown;
    u.group->setTitle(current->text(0));
    const model::DetailEnabling e = model::detailEnabling(state_, kind);
    const model::tdefProfile &p = state_.profile;
    // Setting only changed text leaves the cursor alone in an edit that already shows the value.
    // Moving the cursor to 0 after a change keeps the start of a long path in view.
    const auto setText = [](QLineEdit *edit, const QString &text) {
        if (edit->text() != text) {
            edit->setText(text);
            edit->setCursorPosition(0);  // the beginning in view, as typed text starts
        }
    };
    // Both the check state and whether the box is enabled come from state_, so a box can be
    // checked but greyed out.
    const auto setOption = [this, kind](QCheckBox *box, SectionOption option, bool enabled) {
        box->setChecked(model::sectionOption(state_, kind, option));
        box->setEnabled(enabled);
    };

    switch (kind) {
    case TransferKind::Application: {
        const model::LimitTexts &limits = state_.texts.limits[std::size_t(LimitSection::Application)];
        u.pages->setCurrentWidget(u.appPage);
        setText(u.appFile.path, p.appFile);
        setText(u.appName, state_.texts.appName);
        setText(u.appVersion, state_.texts.appVersion);
        setText(u.appNewer, limits.newer);
        setText(u.appOlder, limits.older);
        u.appFile.path->setEnabled(e.browse);
        u.appFile.browse->setEnabled(e.browse);
        u.appName->setEnabled(e.appName);
        u.appVersion->setEnabled(e.appVersion);
        u.appName->setReadOnly(e.appReadOnly);
        u.appVersion->setReadOnly(e.appReadOnly);
        setOption(u.appDowngrade, SectionOption::AllowDowngrade, e.allowDowngrade);
        setOption(u.appNewerCheck, SectionOption::OnlyNewer, e.onlyNewer);
        setOption(u.appOlderCheck, SectionOption::OnlyOlder, e.onlyOlder);
        u.appNewer->setEnabled(e.newer);
        u.appOlder->setEnabled(e.older);
        break;
    }
    case TransferKind::System:
    case TransferKind::Runtime:
    case TransferKind::Monitor: {
        // limitSectionOf() is dereferenced without a check, which relies on System, Runtime and
        // Monitor always having a limit section.
        const model::LimitTexts &limits = state_.texts.limits[std::size_t(*model::limitSectionOf(kind))];
        const model::FirmwareFieldTexts fields = model::firmwareFieldTexts(state_, kind);
        u.pages->setCurrentWidget(u.firmwarePage);
        setText(u.firmwareFile.path, model::browsePath(state_, kind));
        setText(u.target, fields.target);
        setText(u.system, fields.system);
        setText(u.runtime, fields.runtime);
        setText(u.monitor, fields.monitor);
        setText(u.newerSystem, limits.newer);
        setText(u.newerRuntime, limits.newerRuntime);
        setText(u.olderSystem, limits.older);
        setText(u.olderRuntime, limits.olderRuntime);
        u.firmwareFile.path->setEnabled(e.browse);
        u.firmwareFile.browse->setEnabled(e.browse);
        for (QLineEdit *field : {u.target, u.system, u.runtime, u.monitor})
            field->setEnabled(e.firmwareFields);
        setOption(u.firmwareDowngrade, SectionOption::AllowDowngrade, e.allowDowngrade);
        setOption(u.firmwareNewerCheck, SectionOption::OnlyNewer, e.onlyNewer);
        setOption(u.firmwareOlderCheck, SectionOption::OnlyOlder, e.onlyOlder);
        // The enabling flags are listed in the same order as limitEdits and limitLabels, so each
        // label is greyed out together with its edit.
        const std::array<bool, 4> limitEnabled = {e.newer, e.newerRuntime, e.older, e.olderRuntime};
        const std::array<QLineEdit *, 4> limitEdits = {u.newerSystem, u.newerRuntime, u.olderSystem, u.olderRuntime};
        for (std::size_t i = 0; i < limitEdits.size(); ++i) {
            limitEdits[i]->setEnabled(limitEnabled[i]);
            u.limitLabels[i]->setEnabled(limitEnabled[i]);
        }
        break;
    }
    case TransferKind::File:
    case TransferKind::Folder: {
        const bool folder = kind == TransferKind::Folder;
        u.pages->setCurrentWidget(u.filePage);
        u.source.label->setText(folder ? QStringLiteral("Directory:") : QStringLiteral("File:"));
        setText(u.source.path, model::browsePath(state_, kind));
        u.source.path->setEnabled(e.path);
        u.source.browse->setEnabled(e.browse);
        u.destination->setCurrentIndex(model::destinationIndex(state_, kind));
        u.destination->setEnabled(e.destination);
        u.destinationLabel->setEnabled(e.destination);
        // The remove-after-transfer box and its note are shown only for Folder. Its checked and
        // enabled state is still set from state_ for File, where it stays hidden.
        u.removeAfter->setVisible(folder);
        u.removeNote->setVisible(folder);
        setOption(u.removeAfter, SectionOption::RemoveAfterTransfer, e.removeAfterTransfer);
        u.removeNote->setEnabled(e.removeAfterTransfer);
        break;
    }
    }
    u.filling = false;
}

// Cuts the edit's text to the field's UTF-8 byte limit and, if anything was cut, puts the
// shortened text back into the edit. The cursor is kept where it was but clamped to the new
// length, so pasting past the limit leaves it at the end of the kept text. Returns the text that
// should be stored.
QString CTransferSections::limited(QLineEdit *edit, model::ProfileTextField field)
{
    const QString text = edit->text();
    const QString kept = model::cutUtf8(text, model::profileTextLimit(field));
    if (kept != text) {
        const int cursor = qMin(edit->cursorPosition(), int(kept.size()));
        edit->setText(kept);
        edit->setCursorPosition(cursor);
    }
    return kept;
}

int CTransferSections::helpContext() const
{
    // With no kind shown, the help context is the general profile editor page.
    return ui_->shown ? model::transferHelpContext(*ui_->shown) : shell::help::kProfileEditor;
}

// Does nothing when the kind is not listed for the current target. Otherwise, changing the current
// item raises currentItemChanged, which shows that page.
void CTransferSections::showKind(int kind)
{
    if (QTreeWidgetItem *item = itemOf(TransferKind(kind)))
        ui_->list->setCurrentItem(item);
}

QWidget *CTransferSections::appVersionInput() const
{
    return ui_->appVersion;
}

QWidget *CTransferSections::appNameInput() const
{
    return ui_->appName;
}

QWidget *CTransferSections::limitInput(model::LimitInputId id) const
{
    const Ui &u = *ui_;
    // Switches the panel to the limit's section first, so the input returned is on the visible
    // page, for example when the caller wants to focus it. This changes the current row even
    // though the method is const.
    const_cast<CTransferSections *>(this)->showKind(int(model::kindOfLimitSection(id.section)));
    if (id.section == LimitSection::Application)
        return id.field == LimitField::Older || id.field == LimitField::OlderRuntime ? u.appOlder : u.appNewer;
    switch (id.field) {
    case LimitField::Newer: return u.newerSystem;
    case LimitField::NewerRuntime: return u.newerRuntime;
    case LimitField::Older: return u.olderSystem;
    case LimitField::OlderRuntime: return u.olderRuntime;
    }
    // Reached only if the field holds a value outside the four listed.
    return u.newerSystem;
}

// Fills the shown page again from state_, for use after the caller has changed the state directly.
void CTransferSections::applyRestored()
{
    showDetail();
}

QTreeWidget *CTransferSections::transferList() const
{
    return ui_->list;
}

void CTransferSections::browse()
{
    if (!browser_ || !ui_->shown)
        return;
    const TransferKind kind = *ui_->shown;
    BrowseRequest request;
    request.type = model::browseType(kind);
    request.initialPath = model::browsePath(state_, kind);
    // Only type 1 (the firmware pages, which use firmwareRestriction) passes the target filter and
    // the allowed system, runtime and monitor choices to the browser.
    if (request.type == 1) {
        const model::FirmwareRestriction r = model::firmwareRestriction(state_, kind);
        request.targetFilter = r.targetFilter;
        request.allowSystem = r.allowSystem;
        request.allowRuntime = r.allowRuntime;
        request.allowMonitor = r.allowMonitor;
    }
    const std::optional<BrowseResult> result = browser_(window(), request);
    // A cancelled browse gives no result and leaves the state untouched, with no changed() signal.
    if (!result)
        return;
    switch (request.type) {
    case 0: model::applyApplicationFile(state_, result->path, result->text, result->x2); break;
    case 1: {
        const model::FirmwareApplied applied = model::applyFirmwareFile(
            state_, kind,
            {result->path, quint32(result->x1), quint32(result->x3), quint32(result->x2), quint32(result->x4)});
        // When the chosen file changes the family or belongs to a different kind than the one
        // shown, the listed entries may differ. The list is then rebuilt with the applied kind
        // selected, and the function returns early because rebuildList() has already set the
        // checks and the detail page.
        if (applied.familyChanged || applied.shown != kind) {
            rebuildList(applied.shown);
            emit changed();
            return;
        }
        break;
    }
    default: model::applyPath(state_, kind, result->path); break;
    }
    // The checks are refreshed before the detail page because applying a file can enable its kind.
    refreshChecks();
    showDetail();
    emit changed();
}

void CTransferSections::openContextMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = ui_->list->itemAt(pos);
    if (!item)
        return;
    QMenu menu(this);
    QAction *clear = menu.addAction(QStringLiteral("Clear"));
    // The kind and text are copied into the lambda, so it does not keep the item pointer, which
    // the rebuild inside clearEntry() can delete.
    connect(clear, &QAction::triggered, this,
            [this, kind = kindOf(item), text = item->text(0)] { clearEntry(kind, text); });
    // exec() is modal, so the menu on the stack lives until the action has run.
    menu.exec(ui_->list->viewport()->mapToGlobal(pos));
}

void CTransferSections::clearEntry(TransferKind kind, const QString &text)
{
    const model::ProfilePrompt question = model::clearQuestion(text);
    if (!shell::prompts().askYesNo(this, question.caption, question.text))
        return;
    // The shown kind is saved before clearing so the rebuild can return to it. Falling back to the
    // cleared kind covers the case where nothing was shown.
    const TransferKind shown = ui_->shown.value_or(kind);
    // When clearTransfer() returns true the listed entries may change, so the list is rebuilt;
    // otherwise updating the checks and the shown page is enough. changed() is emitted in both
    // cases.
    if (model::clearTransfer(state_, kind)) {
        rebuildList(shown);
    } else {
        refreshChecks();
        showDetail();
    }
    emit changed();
}

}  // namespace upl::profiles

#include "shell/dlg_status.h"

#include "shell/help.h"
#include "shell/settings.h"

#include "uplapi.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace upl::shell {

namespace {

constexpr int kRefreshTicks = 50;  // 5 s between the end of one refresh and the next

}  // namespace

CDlgStatus::CDlgStatus(QWidget *parent) : QDialog(parent), list_(new QTreeWidget)
{
    setObjectName(QStringLiteral("hubStatusWindow"));
    setWindowTitle(QStringLiteral("Communication Hub connection status"));
    enableHelpKey(this, help::kHubStatus);
    list_->setColumnCount(2);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    const QFontMetrics metrics = list_->header()->fontMetrics();
    list_->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("Gateway 255:  ")) + 8);
    list_->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("Not connected ")) + 8);

    auto *buttons = new QDialogButtonBox;
    QPushButton *done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    resize(320, 240);

    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &CDlgStatus::tick);
    timer_.start();
}

// A refresh still under way is left to the program's hub-status requests,
// which keep it for its items.
CDlgStatus::~CDlgStatus() = default;

void CDlgStatus::tick()
{
    if (uplGetStatus() != UPL_STATUS_LOGGED_ON) {
        // No item of a logon that ended can come: the refresh is over, and
        // the next logon refreshes at once.
        if (query_) {
            HubQueries::instance().giveUp(query_);
            query_.reset();
            countdown_ = 0;
        }
        list_->clear();
        shown_.clear();
        return;
    }
    if (!query_) {
        if (--countdown_ < 1)
            query_ = HubQueries::instance().ask();  // shared with whoever asked already
        return;
    }
    switch (query_->state()) {
    case HubQuery::State::Running: return;  // the items are still coming (the request gives up after a while)
    case HubQuery::State::Complete: showRows(query_->items()); break;
    case HubQuery::State::Failed:
    case HubQuery::State::GivenUp: break;
    }
    // Try again in five seconds.
    query_.reset();
    countdown_ = kRefreshTicks;
}

void CDlgStatus::showRows(const std::vector<HubQuery::Item> &items)
{
    list_->setUpdatesEnabled(false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString state = model::hubStateText(items[i].connected);
        if (i >= std::size_t(list_->topLevelItemCount())) {
            list_->addTopLevelItem(new QTreeWidgetItem);
            shown_.push_back(std::make_shared<info_t>());
        }
        QTreeWidgetItem *row = list_->topLevelItem(int(i));
        info_t &info = *shown_[i];
        if (info.name != items[i].name) {
            info.name = items[i].name;
            row->setText(0, info.name);
        }
        if (info.state != state) {
            info.state = state;
            row->setText(1, info.state);
        }
    }
    while (std::size_t(list_->topLevelItemCount()) > items.size())
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
    shown_.resize(items.size());
    list_->setUpdatesEnabled(true);
}

void CDlgStatus::done(int result)
{
    // Ignored while a refresh waits for its items; that wait always ends
    // (time limit, end of the logon), so the window can always be closed.
    if (busy() && uplGetStatus() == UPL_STATUS_LOGGED_ON)
        return;
    timer_.stop();
    QDialog::done(result);
}

QString serverVersionText(int version)
{
    if (version == -1)
        return QStringLiteral("unknown");
    return QStringLiteral("%1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
}

CDlgAbout::CDlgAbout(QWidget *parent) : QDialog(parent), serverVersion_(new QLabel)
{
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(QStringLiteral("About TARVO UPL Manager"));
    serverVersion_->setText(shell::serverVersionText(uplGetServerVersion()));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("TARVO UPL Version:"), serverVersion_);
    form->addRow(QStringLiteral("TARVO UPL Manager version:"), new QLabel(QString::fromLatin1(kProgramVersion)));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("TARVO Deployment Server Manager")));
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString CDlgAbout::serverVersionText() const
{
    return serverVersion_->text();
}

}  // namespace upl::shell

/*
 * Polls the simulator for traffic newer than the last record seen, turns the records of the chosen
 * module into text rows and appends them to a bounded table, while a rate is measured from the
 * running record number. refresh() drives all of this, and its result tells the caller whether
 * another poll is worthwhile. showModule(), wake() and restartRate() adjust the state from which
 * the next refresh() starts. lastSeen_ links the calls: it is the cursor of the traffic query and
 * the base of the rate after a sleep.
 */
#include "simwindow/TrafficTab.h"

#include "platform/Cas.h"
#include "simwindow/Controls.h"
#include "simwindow/TrafficText.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <deque>

namespace simwindow
{

// The newest traffic rows of the chosen module, oldest at the top; older rows leave at the top
// as new ones come in at the bottom.
class TrafficModel : public QAbstractTableModel
{
public:
    explicit TrafficModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The table is flat: a valid parent would be a cell, and cells have no children.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : kTrafficColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // A long data or result text is cut in its column; its tooltip shows it whole.
        if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid())
            return {};
        // Row and column are used unchecked, which relies on indexes made within rowCount() and
        // columnCount(). The begin and end calls in append() and clear() keep the view's counts in
        // step with rows_.
        return rows_[static_cast<std::size_t>(index.row())]
                    [static_cast<std::size_t>(index.column())];
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Built on the first call and then shared. The order must follow TrafficColumn, since the
        // section number is the index.
        static const std::array<QString, kTrafficColumns> kTitles = {
            QStringLiteral("Čas [s]"), QStringLiteral("Příkaz"),   QStringLiteral("Adresa"),
            QStringLiteral("Data"),    QStringLiteral("Výsledek"), QStringLiteral("Odezva")};
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Horizontal && section >= 0 && section < kTrafficColumns)
            return kTitles[static_cast<std::size_t>(section)];
        return {};
    }

    void append(const std::vector<TrafficRow>& rows)
    {
        if (rows.empty())
            return;
        const auto limit = static_cast<std::size_t>(TrafficTab::kRowsShown);
        // A batch longer than the limit gives only its last rows: of 250 new ones, 200 are taken.
        const std::size_t take = std::min(rows.size(), limit);
        // Drops just enough old rows: 150 shown and 80 taken give 150 + 80 - 200 = 30. The
        // comparison stands before the subtraction because the sizes are unsigned and would wrap
        // below zero.
        const std::size_t drop =
            std::min(rows_.size(),
                     rows_.size() + take > limit ? rows_.size() + take - limit : std::size_t{0});
        if (drop > 0)
        {
            // Qt takes an inclusive range, hence the minus one.
            beginRemoveRows({}, 0, static_cast<int>(drop) - 1);
            rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(drop));
            endRemoveRows();
        }
        // Read after the removal, since the new rows follow what remains: 120 left and 80 new
        // become rows 120 to 199.
        const int first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, first + static_cast<int>(take) - 1);
        rows_.insert(rows_.end(), rows.end() - static_cast<std::ptrdiff_t>(take), rows.end());
        endInsertRows();
    }

    void clear()
    {
        beginResetModel();
        rows_.clear();
        endResetModel();
    }

private:
    std::deque<TrafficRow> rows_;
};

TrafficTab::TrafficTab(sim::Simulator& simulator, QWidget* parent)
    : QWidget(parent), simulator_(simulator)
{
    setObjectName(QStringLiteral("trafficTab"));
    fresh_.reserve(sim::kTrafficKept);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    pauseButton_ =
        named(new QPushButton(QStringLiteral("Pozastavit"), this),
              QStringLiteral("pauseTrafficButton"), QStringLiteral("Pozastavit výpis provozu"));
    pauseButton_->setCheckable(true);
    rateLabel_ = new QLabel(QStringLiteral("Výměn za sekundu: 0"), this);
    rateLabel_->setObjectName(QStringLiteral("exchangeRateLabel"));
    rateLabel_->setAccessibleName(QStringLiteral("Výměn za sekundu"));
    row->addWidget(pauseButton_);
    row->addWidget(rateLabel_, 1);
    layout->addLayout(row);

    traffic_ = new TrafficModel(this);
    trafficView_ = named(new QTableView(this), QStringLiteral("trafficView"),
                         QStringLiteral("Provoz vybraného modulu"));
    trafficView_->setModel(traffic_);
    trafficView_->setSelectionMode(QAbstractItemView::NoSelection);
    trafficView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trafficView_->verticalHeader()->hide();
    // A smaller face, so that all six columns fit the window's width.
    QFont maly = trafficView_->font();
    maly.setPointSizeF(maly.pointSizeF() * 0.85);
    trafficView_->setFont(maly);
    trafficView_->horizontalHeader()->setFont(maly);
    trafficView_->verticalHeader()->setDefaultSectionSize(18);
    trafficView_->horizontalHeader()->setStretchLastSection(false);
    // All six columns in view beside the scroll bar.
    static constexpr std::array<int, kTrafficColumns> kWidths = {42, 66, 44, 82, 58, 46};
    for (int c = 0; c < kTrafficColumns; ++c)
        trafficView_->setColumnWidth(c, kWidths[static_cast<std::size_t>(c)]);
    layout->addWidget(trafficView_, 1);

    // Only the caption changes here; refresh() reads the button's checked state itself.
    connect(pauseButton_, &QPushButton::toggled, this,
            [this](bool paused) {
                pauseButton_->setText(paused ? QStringLiteral("Pokračovat")
                                             : QStringLiteral("Pozastavit"));
            });
}

void TrafficTab::showModule(int module)
{
    module_ = module;
    // lastSeen_ stays as it is, so earlier exchanges of the newly chosen module are not fetched
    // again.
    traffic_->clear();
}

bool TrafficTab::refresh()
{
    const std::uint64_t newest = simulator_.traffic(lastSeen_, fresh_);
    // Must be compared before lastSeen_ is overwritten in the next step.
    const bool fresh = newest != lastSeen_;
    lastSeen_ = newest;
    rate_.update(newest, Cas_GetTickCount());
    const int rate = qRound(rate_.perSecond());
    if (rate != rateShown_)
    {
        rateShown_ = rate;
        rateLabel_->setText(QStringLiteral("Výměn za sekundu: %1").arg(rate));
    }
    // While paused, the fetched records are dropped and not queued: lastSeen_ has already moved
    // past them. The rate above goes on.
    if (!pauseButton_->isChecked())
    {
        std::vector<TrafficRow> rows;
        for (const sim::TrafficRecord& r : fresh_)
            if (r.module == module_)
                rows.push_back(trafficRow(r));
        // Without new rows the scroll position is left alone, so traffic of other modules does not
        // pull a reader down.
        if (!rows.empty())
        {
            traffic_->append(rows);
            trafficView_->scrollToBottom();
        }
    }
    return fresh || !rate_.idle();
}

void TrafficTab::wake()
{
    // The base is the last count seen, so the exchange that ended the sleep still counts at the
    // next refresh(), while the time slept does not.
    rate_.rebase(lastSeen_, Cas_GetTickCount());
}

void TrafficTab::restartRate()
{
    // No base is handed over as in wake(), because lastSeen_ may be behind by whatever was served
    // while no refresh() ran.
    rate_.restart();
}

} // namespace simwindow

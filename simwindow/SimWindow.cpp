#include "simwindow/SimWindow.h"

#include "platform/Cas.h"
#include "simwindow/TrafficText.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <type_traits>

namespace simwindow
{

namespace
{

constexpr int kAinChannels = 16;
constexpr std::uint32_t kLatencyMaxMs = 5000; // beyond the link's 1000 ms wait, for time-outs
constexpr double kAinVoltsLimit = 25.0;       // past every range, to show clipping
constexpr int kDeviceStatusChars = 16;

template <typename W> W* named(W* w, const QString& accessible)
{
    w->setAccessibleName(accessible);
    // A typed number takes effect when it is complete, not digit by digit on its way.
    if constexpr (std::is_base_of_v<QAbstractSpinBox, W>)
        w->setKeyboardTracking(false);
    return w;
}

QString ainName(int channel)
{
    return QStringLiteral("AIN%1").arg(channel);
}

// The identification's last field, without its blank padding.
QString deviceStatusOf(const std::array<std::uint8_t, 128>& id)
{
    QString t;
    for (std::size_t i = 128 - kDeviceStatusChars; i < id.size(); ++i)
        t += QChar(static_cast<char16_t>(id[i])); // Latin-1
    while (t.endsWith(QLatin1Char(' ')))
        t.chop(1);
    return t;
}

void selectData(QComboBox* box, int value)
{
    const int i = box->findData(value);
    if (i >= 0)
        box->setCurrentIndex(i);
}

} // namespace

// The newest traffic rows of the chosen module, oldest at the top; older rows leave at the top
// as new ones come in at the bottom.
class TrafficModel : public QAbstractTableModel
{
public:
    explicit TrafficModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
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
        return rows_[static_cast<std::size_t>(index.row())]
                    [static_cast<std::size_t>(index.column())];
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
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
        const auto limit = static_cast<std::size_t>(SimWindow::kRowsShown);
        const std::size_t take = std::min(rows.size(), limit);
        const std::size_t drop =
            std::min(rows_.size(),
                     rows_.size() + take > limit ? rows_.size() + take - limit : std::size_t{0});
        if (drop > 0)
        {
            beginRemoveRows({}, 0, static_cast<int>(drop) - 1);
            rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(drop));
            endRemoveRows();
        }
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

SimWindow::SimWindow(sim::Simulator& simulator, QWidget* parent)
    : QWidget(parent, Qt::Window), simulator_(simulator)
{
    setObjectName(QStringLiteral("SimWindow"));
    setWindowTitle(QStringLiteral("Simulátor"));
    setAccessibleName(QStringLiteral("Simulátor"));
    setFixedSize(kWidth, kHeight);

    const int modules = simulator_.moduleCount();
    for (int m = 0; m < modules; ++m)
        ownDefects_.push_back(simulator_.settings(m).defects);
    choices_.resize(static_cast<std::size_t>(modules));
    fresh_.reserve(sim::kTrafficKept);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* moduleLabel = new QLabel(QStringLiteral("Modul:"), this);
    moduleBox = named(new QComboBox(this), QStringLiteral("Simulovaný modul"));
    moduleLabel->setBuddy(moduleBox);
    for (int m = 0; m < modules; ++m)
    {
        const sim::ModuleSettings s = simulator_.settings(m);
        moduleBox->addItem(QString::fromLatin1(s.description.c_str()) + QStringLiteral("  S/N ") +
                           QString::fromLatin1(s.serial.c_str()));
    }
    top->addWidget(moduleLabel);
    top->addWidget(moduleBox, 1);
    layout->addLayout(top);

    tabs = named(new QTabWidget(this), QStringLiteral("Oblasti simulátoru"));
    tabs->addTab(buildModuleTab(), QStringLiteral("Modul"));
    tabs->addTab(buildInputsTab(), QStringLiteral("Vstupy"));
    tabs->addTab(buildDefectsTab(), QStringLiteral("Vady"));
    tabs->addTab(buildFaultsTab(), QStringLiteral("Poruchy"));
    tabs->addTab(buildTrafficTab(), QStringLiteral("Provoz"));
    layout->addWidget(tabs, 1);

    const bool any = modules > 0;
    tabs->setEnabled(any);
    moduleBox->setEnabled(any);
    connect(moduleBox, &QComboBox::currentIndexChanged, this, &SimWindow::selectModule);
    if (any)
        load();

    simulator_.setTrafficLog(true);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &SimWindow::refresh);
    timer_->start(kRefreshMs);
    refresh();
}

SimWindow::~SimWindow()
{
    simulator_.setTrafficLog(false);
}

// ---- "Modul" ----

QWidget* SimWindow::buildModuleTab()
{
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);

    pluggedBox = named(new QCheckBox(QStringLiteral("Připojen k USB"), page),
                       QStringLiteral("Modul připojen k USB"));
    form->addWidget(pluggedBox);
    connect(pluggedBox, &QCheckBox::toggled, this,
            [this](bool on)
            {
                if (on)
                    simulator_.replug(module_);
                else
                    simulator_.unplug(module_);
            });

    auto* latencyGroup = new QGroupBox(QStringLiteral("Doba odpovědi modulu"), page);
    auto* latencyRow = new QHBoxLayout(latencyGroup);
    latencySpin = named(new QSpinBox(latencyGroup), QStringLiteral("Doba odpovědi v ms"));
    latencySpin->setRange(0, static_cast<int>(kLatencyMaxMs));
    latencySpin->setSuffix(QStringLiteral(" ms"));
    latency1Button = named(new QPushButton(QStringLiteral("1 ms"), latencyGroup),
                           QStringLiteral("Doba odpovědi 1 ms"));
    latency16Button = named(new QPushButton(QStringLiteral("16 ms"), latencyGroup),
                            QStringLiteral("Doba odpovědi 16 ms"));
    latencyRow->addWidget(latencySpin, 1);
    latencyRow->addWidget(latency1Button);
    latencyRow->addWidget(latency16Button);
    form->addWidget(latencyGroup);
    connect(latencySpin, &QSpinBox::valueChanged, this,
            [this](int ms) { simulator_.setLatencyMs(module_, static_cast<std::uint32_t>(ms)); });
    connect(latency1Button, &QPushButton::clicked, this, [this] { latencySpin->setValue(1); });
    connect(latency16Button, &QPushButton::clicked, this, [this] { latencySpin->setValue(16); });

    auto* statusGroup = new QGroupBox(QStringLiteral("Device Status v identifikaci"), page);
    auto* statusLayout = new QVBoxLayout(statusGroup);
    auto* statusRow = new QHBoxLayout;
    statusEdit = named(new QLineEdit(statusGroup), QStringLiteral("Device Status"));
    statusEdit->setMaxLength(kDeviceStatusChars);
    statusButton = named(new QPushButton(QStringLiteral("Nastavit"), statusGroup),
                         QStringLiteral("Nastavit Device Status"));
    statusRow->addWidget(statusEdit, 1);
    statusRow->addWidget(statusButton);
    statusLayout->addLayout(statusRow);
    statusNote =
        new QLabel(QStringLiteral("Platí od příštího čtení identifikace (Připojit)."), statusGroup);
    statusNote->setWordWrap(true);
    statusLayout->addWidget(statusNote);
    form->addWidget(statusGroup);
    const auto setStatus = [this]
    {
        // The module sends bytes; the text's characters above U+00FF have no byte and become '?'.
        simulator_.setDeviceStatus(module_, statusEdit->text().toLatin1().toStdString());
        statusNote->setText(QStringLiteral("Nastaveno; platí od příštího čtení identifikace."));
    };
    connect(statusButton, &QPushButton::clicked, this, setStatus);
    connect(statusEdit, &QLineEdit::returnPressed, this, setStatus);

    form->addStretch(1);
    return page;
}

// ---- "Vstupy" ----

QWidget* SimWindow::buildInputsTab()
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setAccessibleName(QStringLiteral("Vstupy modulu"));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* ainGroup = new QGroupBox(QStringLiteral("Analogové vstupy"), page);
    auto* grid = new QGridLayout(ainGroup);
    grid->addWidget(new QLabel(QStringLiteral("Vstup"), ainGroup), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Zdroj"), ainGroup), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Napětí [V]"), ainGroup), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Šum σ [mV]"), ainGroup), 0, 3);
    for (int ch = 0; ch < kAinChannels; ++ch)
    {
        const auto k = static_cast<std::size_t>(ch);
        grid->addWidget(new QLabel(ainName(ch), ainGroup), ch + 1, 0);
        ainSourceBoxes[k] = named(new QComboBox(ainGroup), QStringLiteral("Zdroj ") + ainName(ch));
        ainSourceBoxes[k]->setToolTip(QStringLiteral("Živě: signál simulátoru; Ručně: zadané "
                                                     "napětí; AOUT0, AOUT1: výstup přes "
                                                     "testovací adaptér"));
        ainVoltsSpins[k] =
            named(new QDoubleSpinBox(ainGroup), QStringLiteral("Napětí ") + ainName(ch));
        ainVoltsSpins[k]->setRange(-kAinVoltsLimit, kAinVoltsLimit);
        ainVoltsSpins[k]->setDecimals(4);
        ainVoltsSpins[k]->setSingleStep(0.1);
        ainNoiseSpins[k] =
            named(new QDoubleSpinBox(ainGroup), QStringLiteral("Šum ") + ainName(ch));
        ainNoiseSpins[k]->setRange(0.0, 1000.0);
        ainNoiseSpins[k]->setDecimals(3);
        grid->addWidget(ainSourceBoxes[k], ch + 1, 1);
        grid->addWidget(ainVoltsSpins[k], ch + 1, 2);
        grid->addWidget(ainNoiseSpins[k], ch + 1, 3);
        connect(ainSourceBoxes[k], &QComboBox::currentIndexChanged, this,
                [this, ch] { ainSourceChosen(ch); });
        connect(ainVoltsSpins[k], &QDoubleSpinBox::valueChanged, this,
                [this, ch](double v) { simulator_.setAinVolts(module_, ch, v); });
        connect(ainNoiseSpins[k], &QDoubleSpinBox::valueChanged, this,
                [this, ch](double mv) { simulator_.setAinNoise(module_, ch, mv / 1000.0); });
    }
    layout->addWidget(ainGroup);

    auto* dinGroup = new QGroupBox(QStringLiteral("Digitální vstupy DIN"), page);
    auto* dinLayout = new QGridLayout(dinGroup);
    dinSourceBox = named(new QComboBox(dinGroup), QStringLiteral("Zdroj DIN"));
    dinLayout->addWidget(new QLabel(QStringLiteral("Zdroj"), dinGroup), 0, 0, 1, 2);
    dinLayout->addWidget(dinSourceBox, 0, 2, 1, 6);
    for (int b = 0; b < 8; ++b)
    {
        const auto k = static_cast<std::size_t>(b);
        dinBoxes[k] =
            named(new QCheckBox(QString::number(b), dinGroup), QStringLiteral("DIN%1").arg(b));
        dinLayout->addWidget(dinBoxes[k], 1, b);
        connect(dinBoxes[k], &QCheckBox::toggled, this, &SimWindow::dinBitsChanged);
    }
    connect(dinSourceBox, &QComboBox::currentIndexChanged, this, &SimWindow::dinSourceChosen);
    layout->addWidget(dinGroup);

    auto* xdinGroup = new QGroupBox(QStringLiteral("Digitální vstup XDIN0"), page);
    auto* xdinLayout = new QHBoxLayout(xdinGroup);
    xdinSourceBox = named(new QComboBox(xdinGroup), QStringLiteral("Zdroj XDIN0"));
    xdinBox = named(new QCheckBox(QStringLiteral("XDIN0"), xdinGroup), QStringLiteral("XDIN0"));
    xdinLayout->addWidget(xdinSourceBox, 1);
    xdinLayout->addWidget(xdinBox);
    connect(xdinSourceBox, &QComboBox::currentIndexChanged, this, &SimWindow::xdinChosen);
    connect(xdinBox, &QCheckBox::toggled, this, &SimWindow::xdinChosen);
    layout->addWidget(xdinGroup);

    layout->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

void SimWindow::ainSourceChosen(int channel)
{
    const auto k = static_cast<std::size_t>(channel);
    const auto source = static_cast<sim::AinSource>(ainSourceBoxes[k]->currentData().toInt());
    simulator_.setAinSource(module_, channel, source);
    ainVoltsSpins[k]->setEnabled(source == sim::AinSource::ByHand);
}

void SimWindow::dinSourceChosen()
{
    const auto source = static_cast<sim::DigitalSource>(dinSourceBox->currentData().toInt());
    simulator_.setDinSource(module_, source);
    for (QCheckBox* b : dinBoxes)
        b->setEnabled(source == sim::DigitalSource::ByHand);
}

void SimWindow::dinBitsChanged()
{
    unsigned value = 0;
    for (std::size_t b = 0; b < dinBoxes.size(); ++b)
        value |= dinBoxes[b]->isChecked() ? 1u << b : 0u;
    simulator_.setDin(module_, static_cast<std::uint8_t>(value));
}

void SimWindow::xdinChosen()
{
    const auto source = static_cast<sim::DigitalSource>(xdinSourceBox->currentData().toInt());
    simulator_.setXdinSource(module_, source);
    simulator_.setXdin(module_, xdinBox->isChecked() ? 1 : 0);
    xdinBox->setEnabled(source == sim::DigitalSource::ByHand);
}

// ---- "Vady" ----

QWidget* SimWindow::buildDefectsTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* note = new QLabel(QStringLiteral("Vady, které najde automatický test; přidávají se k "
                                           "vlastním odchylkám modulu."),
                            page);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    const auto bitSpin = [page](int max, const QString& name)
    {
        auto* s = named(new QSpinBox(page), name);
        s->setRange(0, max);
        return s;
    };
    const auto outputBox = [page](const QString& name)
    {
        auto* b = named(new QComboBox(page), name);
        b->addItem(QStringLiteral("AOUT0"));
        b->addItem(QStringLiteral("AOUT1"));
        return b;
    };
    const auto valueSpin =
        [page](double min, double max, const QString& suffix, const QString& name)
    {
        auto* s = named(new QDoubleSpinBox(page), name);
        s->setRange(min, max);
        s->setDecimals(2);
        s->setSuffix(suffix);
        return s;
    };
    const QString mv = QStringLiteral(" mV");

    int row = 0;
    stuckLowBox = named(new QCheckBox(QStringLiteral("DIN trvale 0"), page),
                        QStringLiteral("Vada: DIN trvale 0"));
    stuckLowBit = bitSpin(7, QStringLiteral("Bit DIN trvale 0"));
    stuckLowBit->setPrefix(QStringLiteral("DIN"));
    grid->addWidget(stuckLowBox, row, 0);
    grid->addWidget(stuckLowBit, row++, 1);

    stuckHighBox = named(new QCheckBox(QStringLiteral("DIN trvale 1"), page),
                         QStringLiteral("Vada: DIN trvale 1"));
    stuckHighBit = bitSpin(7, QStringLiteral("Bit DIN trvale 1"));
    stuckHighBit->setPrefix(QStringLiteral("DIN"));
    grid->addWidget(stuckHighBox, row, 0);
    grid->addWidget(stuckHighBit, row++, 1);

    gainBox = named(new QCheckBox(QStringLiteral("Zesílení AOUT"), page),
                    QStringLiteral("Vada: zesílení AOUT"));
    gainOutput = outputBox(QStringLiteral("Výstup se zesílením"));
    gainPercent = valueSpin(0.0, 200.0, QStringLiteral(" %"), QStringLiteral("Zesílení v %"));
    grid->addWidget(gainBox, row, 0);
    grid->addWidget(gainOutput, row, 1);
    grid->addWidget(gainPercent, row++, 2);

    aoutOffsetBox = named(new QCheckBox(QStringLiteral("Offset AOUT"), page),
                          QStringLiteral("Vada: offset AOUT"));
    aoutOffsetOutput = outputBox(QStringLiteral("Výstup s offsetem"));
    aoutOffsetMv = valueSpin(-10000.0, 10000.0, mv, QStringLiteral("Offset výstupu v mV"));
    grid->addWidget(aoutOffsetBox, row, 0);
    grid->addWidget(aoutOffsetOutput, row, 1);
    grid->addWidget(aoutOffsetMv, row++, 2);

    ainOffsetBox = named(new QCheckBox(QStringLiteral("Offset AIN"), page),
                         QStringLiteral("Vada: offset AIN"));
    ainOffsetChannel = bitSpin(kAinChannels - 1, QStringLiteral("Vstup s offsetem"));
    ainOffsetChannel->setPrefix(QStringLiteral("AIN"));
    ainOffsetMv = valueSpin(-10000.0, 10000.0, mv, QStringLiteral("Offset vstupu v mV"));
    grid->addWidget(ainOffsetBox, row, 0);
    grid->addWidget(ainOffsetChannel, row, 1);
    grid->addWidget(ainOffsetMv, row++, 2);

    deadBox = named(new QCheckBox(QStringLiteral("Mrtvý kanál"), page),
                    QStringLiteral("Vada: mrtvý kanál AIN"));
    deadChannel = bitSpin(kAinChannels - 1, QStringLiteral("Mrtvý kanál"));
    deadChannel->setPrefix(QStringLiteral("AIN"));
    grid->addWidget(deadBox, row, 0);
    grid->addWidget(deadChannel, row++, 1);

    noisyBox = named(new QCheckBox(QStringLiteral("Šumivý vstup"), page),
                     QStringLiteral("Vada: šumivý vstup AIN"));
    noisyChannel = bitSpin(kAinChannels - 1, QStringLiteral("Šumivý vstup"));
    noisyChannel->setPrefix(QStringLiteral("AIN"));
    noisyMv = valueSpin(0.0, 1000.0, mv, QStringLiteral("Šum vstupu σ v mV"));
    grid->addWidget(noisyBox, row, 0);
    grid->addWidget(noisyChannel, row, 1);
    grid->addWidget(noisyMv, row++, 2);

    for (QCheckBox* b :
         {stuckLowBox, stuckHighBox, gainBox, aoutOffsetBox, ainOffsetBox, deadBox, noisyBox})
        connect(b, &QCheckBox::toggled, this, &SimWindow::applyDefects);
    for (QSpinBox* s : {stuckLowBit, stuckHighBit, ainOffsetChannel, deadChannel, noisyChannel})
        connect(s, &QSpinBox::valueChanged, this, &SimWindow::applyDefects);
    for (QComboBox* b : {gainOutput, aoutOffsetOutput})
        connect(b, &QComboBox::currentIndexChanged, this, &SimWindow::applyDefects);
    for (QDoubleSpinBox* s : {gainPercent, aoutOffsetMv, ainOffsetMv, noisyMv})
        connect(s, &QDoubleSpinBox::valueChanged, this, &SimWindow::applyDefects);

    layout->addStretch(1);
    return page;
}

void SimWindow::applyDefects()
{
    if (choices_.empty())
        return;
    DefectChoice& c = choices_[static_cast<std::size_t>(module_)];
    c.stuckLow = stuckLowBox->isChecked();
    c.stuckLowBit = stuckLowBit->value();
    c.stuckHigh = stuckHighBox->isChecked();
    c.stuckHighBit = stuckHighBit->value();
    c.gain = gainBox->isChecked();
    c.gainOutput = gainOutput->currentIndex();
    c.gainPercent = gainPercent->value();
    c.aoutOffset = aoutOffsetBox->isChecked();
    c.aoutOffsetOutput = aoutOffsetOutput->currentIndex();
    c.aoutOffsetMv = aoutOffsetMv->value();
    c.ainOffset = ainOffsetBox->isChecked();
    c.ainOffsetChannel = ainOffsetChannel->value();
    c.ainOffsetMv = ainOffsetMv->value();
    c.dead = deadBox->isChecked();
    c.deadChannel = deadChannel->value();
    c.noisy = noisyBox->isChecked();
    c.noisyChannel = noisyChannel->value();
    c.noisyMv = noisyMv->value();

    sim::Defects d = ownDefects_[static_cast<std::size_t>(module_)];
    if (c.stuckLow)
        d.dinStuckLow |= static_cast<std::uint8_t>(1u << c.stuckLowBit);
    if (c.stuckHigh)
        d.dinStuckHigh |= static_cast<std::uint8_t>(1u << c.stuckHighBit);
    if (c.gain)
        d.aoutGain[static_cast<std::size_t>(c.gainOutput)] = c.gainPercent / 100.0;
    if (c.aoutOffset)
        d.aoutOffsetVolts[static_cast<std::size_t>(c.aoutOffsetOutput)] += c.aoutOffsetMv / 1000.0;
    if (c.ainOffset)
        d.ainOffsetVolts[static_cast<std::size_t>(c.ainOffsetChannel)] += c.ainOffsetMv / 1000.0;
    if (c.dead)
        d.ainDead |= static_cast<std::uint16_t>(1u << c.deadChannel);
    if (c.noisy)
        d.ainNoiseVolts[static_cast<std::size_t>(c.noisyChannel)] = c.noisyMv / 1000.0;
    simulator_.setDefects(module_, d);
}

// ---- "Poruchy" ----

QWidget* SimWindow::buildFaultsTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* note = new QLabel(QStringLiteral("Poruchy platí pro výměny se všemi moduly."), page);
    note->setWordWrap(true);
    layout->addWidget(note);

    faultBox = named(new QComboBox(page), QStringLiteral("Druh poruchy"));
    for (int k = 0; k < sim::kFaultKinds; ++k)
        faultBox->addItem(faultText(static_cast<sim::Fault>(k)), k);
    layout->addWidget(faultBox);

    auto* when = new QGroupBox(QStringLiteral("Kdy"), page);
    auto* whenLayout = new QGridLayout(when);
    onceRadio = named(new QRadioButton(QStringLiteral("Jednou, při příští příležitosti"), when),
                      QStringLiteral("Porucha jednou"));
    commandRadio = named(new QRadioButton(QStringLiteral("Při příští výměně příkazu:"), when),
                         QStringLiteral("Porucha při příkazu"));
    commandBox = named(new QComboBox(when), QStringLiteral("Příkaz poruchy"));
    for (int k = 1; k < sim::kCommandKinds; ++k)
        commandBox->addItem(commandKindText(static_cast<sim::CommandKind>(k)), k);
    untilClearedRadio = named(new QRadioButton(QStringLiteral("Trvale, až do zrušení"), when),
                              QStringLiteral("Porucha až do zrušení"));
    onceRadio->setChecked(true);
    auto* group = new QButtonGroup(when);
    group->addButton(onceRadio);
    group->addButton(commandRadio);
    group->addButton(untilClearedRadio);
    whenLayout->addWidget(onceRadio, 0, 0, 1, 2);
    whenLayout->addWidget(commandRadio, 1, 0);
    whenLayout->addWidget(commandBox, 1, 1);
    whenLayout->addWidget(untilClearedRadio, 2, 0, 1, 2);
    layout->addWidget(when);

    armButton = named(new QPushButton(QStringLiteral("Nastavit poruchu"), page),
                      QStringLiteral("Nastavit poruchu"));
    layout->addWidget(armButton);
    faultMessage = new QLabel(page);
    faultMessage->setWordWrap(true);
    faultMessage->setAccessibleName(QStringLiteral("Zpráva o poruchách"));
    layout->addWidget(faultMessage);

    layout->addWidget(new QLabel(QStringLiteral("Nastavené poruchy:"), page));
    armedList = named(new QListWidget(page), QStringLiteral("Nastavené poruchy"));
    layout->addWidget(armedList, 1);
    auto* buttons = new QHBoxLayout;
    disarmButton = named(new QPushButton(QStringLiteral("Zrušit vybranou"), page),
                         QStringLiteral("Zrušit vybranou poruchu"));
    clearButton = named(new QPushButton(QStringLiteral("Zrušit vše"), page),
                        QStringLiteral("Zrušit všechny poruchy"));
    buttons->addWidget(disarmButton);
    buttons->addWidget(clearButton);
    layout->addLayout(buttons);

    connect(faultBox, &QComboBox::currentIndexChanged, this, &SimWindow::faultKindChosen);
    connect(armButton, &QPushButton::clicked, this, &SimWindow::arm);
    connect(disarmButton, &QPushButton::clicked, this,
            [this]
            {
                const int row = armedList->currentRow();
                if (row < 0)
                    return;
                simulator_.disarmFault(static_cast<std::size_t>(row));
                refreshArmed();
            });
    connect(clearButton, &QPushButton::clicked, this,
            [this]
            {
                simulator_.clearFaults();
                faultMessage->setText(QStringLiteral("Všechny poruchy zrušeny."));
                refreshArmed();
            });
    faultKindChosen();
    return page;
}

// The search, open and setting calls belong to no exchange, so they cannot wait for a command.
void SimWindow::faultKindChosen()
{
    const auto f = static_cast<sim::Fault>(faultBox->currentData().toInt());
    const bool commands = sim::faultSeesCommands(f);
    if (!commands && commandRadio->isChecked())
        onceRadio->setChecked(true);
    commandRadio->setEnabled(commands);
    commandBox->setEnabled(commands);
}

void SimWindow::arm()
{
    sim::FaultArming a;
    a.fault = static_cast<sim::Fault>(faultBox->currentData().toInt());
    if (commandRadio->isChecked())
        a.command = static_cast<sim::CommandKind>(commandBox->currentData().toInt());
    a.untilCleared = untilClearedRadio->isChecked();
    try
    {
        simulator_.armFault(a);
        faultMessage->setText(QStringLiteral("Nastaveno: ") + armingText(a));
    }
    catch (const std::invalid_argument&)
    {
        faultMessage->setText(QStringLiteral("Tuto poruchu nelze vázat na příkaz."));
    }
    refreshArmed();
}

void SimWindow::refreshArmed()
{
    const std::vector<sim::FaultArming> armed = simulator_.armedFaults();
    const auto same = [](const sim::FaultArming& a, const sim::FaultArming& b)
    {
        return a.fault == b.fault && a.skip == b.skip && a.command == b.command &&
               a.untilCleared == b.untilCleared;
    };
    if (armed.size() == armedShown_.size() &&
        std::equal(armed.begin(), armed.end(), armedShown_.begin(), same))
        return;
    const int row = armedList->currentRow();
    armedList->clear();
    for (const sim::FaultArming& a : armed)
        armedList->addItem(armingText(a));
    if (row >= 0 && row < armedList->count())
        armedList->setCurrentRow(row);
    armedShown_ = armed;
}

// ---- "Provoz" ----

QWidget* SimWindow::buildTrafficTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    pauseButton = named(new QPushButton(QStringLiteral("Pozastavit"), page),
                        QStringLiteral("Pozastavit výpis provozu"));
    pauseButton->setCheckable(true);
    rateLabel = new QLabel(QStringLiteral("Výměn za sekundu: 0"), page);
    rateLabel->setAccessibleName(QStringLiteral("Výměn za sekundu"));
    row->addWidget(pauseButton);
    row->addWidget(rateLabel, 1);
    layout->addLayout(row);

    traffic_ = new TrafficModel(this);
    trafficView = named(new QTableView(page), QStringLiteral("Provoz vybraného modulu"));
    trafficView->setModel(traffic_);
    trafficView->setSelectionMode(QAbstractItemView::NoSelection);
    trafficView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trafficView->verticalHeader()->hide();
    // A smaller face, so that all six columns fit the window's width.
    QFont maly = trafficView->font();
    maly.setPointSizeF(maly.pointSizeF() * 0.85);
    trafficView->setFont(maly);
    trafficView->horizontalHeader()->setFont(maly);
    trafficView->verticalHeader()->setDefaultSectionSize(18);
    trafficView->horizontalHeader()->setStretchLastSection(false);
    // All six columns in view beside the scroll bar.
    static constexpr std::array<int, kTrafficColumns> kWidths = {42, 66, 44, 82, 58, 46};
    for (int c = 0; c < kTrafficColumns; ++c)
        trafficView->setColumnWidth(c, kWidths[static_cast<std::size_t>(c)]);
    layout->addWidget(trafficView, 1);

    connect(pauseButton, &QPushButton::toggled, this,
            [this](bool paused) {
                pauseButton->setText(paused ? QStringLiteral("Pokračovat")
                                            : QStringLiteral("Pozastavit"));
            });
    return page;
}

// ---- the chosen module ----

void SimWindow::selectModule(int index)
{
    if (index < 0 || index >= static_cast<int>(choices_.size()))
        return;
    module_ = index;
    traffic_->clear();
    load();
}

void SimWindow::load()
{
    const sim::ModuleSettings s = simulator_.settings(module_);
    // Setting the controls from the simulator must not set the simulator again.
    std::vector<QSignalBlocker> quiet;
    const auto hush = [&quiet](const auto& widgets)
    {
        for (QObject* w : widgets)
            quiet.emplace_back(w);
    };
    quiet.reserve(24 + 3 * ainSourceBoxes.size() + dinBoxes.size());
    const std::initializer_list<QObject*> single = {
        pluggedBox,  latencySpin,   statusEdit,       dinSourceBox, xdinSourceBox, xdinBox,
        stuckLowBox, stuckLowBit,   stuckHighBox,     stuckHighBit, gainBox,       gainOutput,
        gainPercent, aoutOffsetBox, aoutOffsetOutput, aoutOffsetMv, ainOffsetBox,  ainOffsetChannel,
        ainOffsetMv, deadBox,       deadChannel,      noisyBox,     noisyChannel,  noisyMv};
    hush(single);
    hush(ainSourceBoxes);
    hush(ainVoltsSpins);
    hush(ainNoiseSpins);
    hush(dinBoxes);

    pluggedBox->setChecked(s.plugged);
    latencySpin->setValue(static_cast<int>(s.latencyMs));
    statusEdit->setText(deviceStatusOf(s.identification));
    statusNote->setText(QStringLiteral("Platí od příštího čtení identifikace (Připojit)."));

    using sim::AinSource;
    for (int ch = 0; ch < kAinChannels; ++ch)
    {
        const auto k = static_cast<std::size_t>(ch);
        QComboBox* box = ainSourceBoxes[k];
        box->clear();
        if (s.hasLiveAin)
            box->addItem(QStringLiteral("Živě"), static_cast<int>(AinSource::Live));
        box->addItem(QStringLiteral("Ručně"), static_cast<int>(AinSource::ByHand));
        box->addItem(QStringLiteral("AOUT0"), static_cast<int>(AinSource::Aout0));
        box->addItem(QStringLiteral("AOUT1"), static_cast<int>(AinSource::Aout1));
        // Without a live source the input reads its hand-set voltage either way.
        const AinSource shown =
            s.ainSource[k] == AinSource::Live && !s.hasLiveAin ? AinSource::ByHand : s.ainSource[k];
        selectData(box, static_cast<int>(shown));
        ainVoltsSpins[k]->setValue(s.ainVolts[k]);
        ainVoltsSpins[k]->setEnabled(shown == AinSource::ByHand);
        ainNoiseSpins[k]->setValue(s.ainNoiseVolts[k] * 1000.0);
    }

    using sim::DigitalSource;
    dinSourceBox->clear();
    if (s.hasLiveDin)
        dinSourceBox->addItem(QStringLiteral("Živě"), static_cast<int>(DigitalSource::Live));
    dinSourceBox->addItem(QStringLiteral("Ručně"), static_cast<int>(DigitalSource::ByHand));
    dinSourceBox->addItem(QStringLiteral("Smyčka DOUT → DIN (adaptér)"),
                          static_cast<int>(DigitalSource::DoutLoopback));
    const DigitalSource din =
        s.dinSource == DigitalSource::Live && !s.hasLiveDin ? DigitalSource::ByHand : s.dinSource;
    selectData(dinSourceBox, static_cast<int>(din));
    for (std::size_t b = 0; b < dinBoxes.size(); ++b)
    {
        dinBoxes[b]->setChecked((s.din >> b & 1u) != 0);
        dinBoxes[b]->setEnabled(din == DigitalSource::ByHand);
    }
    xdinSourceBox->clear();
    if (s.hasLiveXdin)
        xdinSourceBox->addItem(QStringLiteral("Živě"), static_cast<int>(DigitalSource::Live));
    xdinSourceBox->addItem(QStringLiteral("Ručně"), static_cast<int>(DigitalSource::ByHand));
    const DigitalSource xdin = s.xdinSource == DigitalSource::Live && !s.hasLiveXdin
                                   ? DigitalSource::ByHand
                                   : s.xdinSource;
    selectData(xdinSourceBox, static_cast<int>(xdin));
    xdinBox->setChecked((s.xdin & 1u) != 0);
    xdinBox->setEnabled(xdin == DigitalSource::ByHand);

    const DefectChoice& c = choices_[static_cast<std::size_t>(module_)];
    stuckLowBox->setChecked(c.stuckLow);
    stuckLowBit->setValue(c.stuckLowBit);
    stuckHighBox->setChecked(c.stuckHigh);
    stuckHighBit->setValue(c.stuckHighBit);
    gainBox->setChecked(c.gain);
    gainOutput->setCurrentIndex(c.gainOutput);
    gainPercent->setValue(c.gainPercent);
    aoutOffsetBox->setChecked(c.aoutOffset);
    aoutOffsetOutput->setCurrentIndex(c.aoutOffsetOutput);
    aoutOffsetMv->setValue(c.aoutOffsetMv);
    ainOffsetBox->setChecked(c.ainOffset);
    ainOffsetChannel->setValue(c.ainOffsetChannel);
    ainOffsetMv->setValue(c.ainOffsetMv);
    deadBox->setChecked(c.dead);
    deadChannel->setValue(c.deadChannel);
    noisyBox->setChecked(c.noisy);
    noisyChannel->setValue(c.noisyChannel);
    noisyMv->setValue(c.noisyMv);
}

// ---- the timer ----

void SimWindow::refresh()
{
    const std::uint64_t newest = simulator_.traffic(lastSeen_, fresh_);
    lastSeen_ = newest;
    rate_.update(newest, Cas_GetTickCount());
    rateLabel->setText(QStringLiteral("Výměn za sekundu: %1").arg(qRound(rate_.perSecond())));
    if (!pauseButton->isChecked())
    {
        std::vector<TrafficRow> rows;
        for (const sim::TrafficRecord& r : fresh_)
            if (r.module == module_)
                rows.push_back(trafficRow(r));
        if (!rows.empty())
        {
            traffic_->append(rows);
            trafficView->scrollToBottom();
        }
    }
    refreshArmed();
    if (!choices_.empty())
    {
        // An armed Unplug takes the module off the bus by itself.
        const bool plugged = simulator_.settings(module_).plugged;
        if (pluggedBox->isChecked() != plugged)
        {
            const QSignalBlocker quiet(pluggedBox);
            pluggedBox->setChecked(plugged);
        }
    }
}

} // namespace simwindow

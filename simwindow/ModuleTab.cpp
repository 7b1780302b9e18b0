/*
 * Controls whether one simulated module is plugged in, how long it takes to reply and what Device
 * Status text it reports. The plug box and the reply time act on the simulator at once, while the
 * status text waits for its button or Enter. showModule() loads all of it for a newly chosen
 * module, and refresh() later follows just the plugged state. Both write to the controls under
 * signal blockers, so that showing a state doesn't command it again.
 */
#include "simwindow/ModuleTab.h"

#include "simwindow/Controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace simwindow
{

namespace
{

constexpr std::uint32_t kLatencyMaxMs = 5000; // beyond the link's 1000 ms wait, for time-outs
constexpr int kDeviceStatusChars = 16;

// The identification's last field, without its blank padding.
QString deviceStatusOf(const std::array<std::uint8_t, 128>& id)
{
    QString t;
    // The field is the last 16 of the 128 bytes, indexes 112 to 127.
    for (std::size_t i = 128 - kDeviceStatusChars; i < id.size(); ++i)
        t += QChar(static_cast<char16_t>(id[i])); // Latin-1
    // Blanks inside the text stay and just the trailing ones go: "AB C" followed by 12 blanks
    // gives "AB C". A field of blanks ends as an empty string, where endsWith() is false and the
    // loop stops.
    while (t.endsWith(QLatin1Char(' ')))
        t.chop(1);
    return t;
}

// Shared by the constructor and showModule(), so the note reads the same at the start and after a
// change of module.
QString pendingNote()
{
    return QStringLiteral("Platí od příštího čtení identifikace (Připojit).");
}

} // namespace

ModuleTab::ModuleTab(sim::Simulator& simulator, QWidget* parent)
    : QWidget(parent), simulator_(simulator)
{
    setObjectName(QStringLiteral("moduleTab"));
    auto* form = new QVBoxLayout(this);

    pluggedBox_ = named(new QCheckBox(QStringLiteral("Připojen k USB"), this),
                        QStringLiteral("pluggedBox"), QStringLiteral("Modul připojen k USB"));
    form->addWidget(pluggedBox_);
    // Reached by the user's clicks; showModule() and refresh() block this signal when they set the
    // box.
    connect(pluggedBox_, &QCheckBox::toggled, this,
            [this](bool on)
            {
                if (on)
                    simulator_.replug(module_);
                else
                    simulator_.unplug(module_);
            });

    auto* latencyGroup = new QGroupBox(QStringLiteral("Doba odpovědi modulu"), this);
    auto* latencyRow = new QHBoxLayout(latencyGroup);
    latencySpin_ = named(new QSpinBox(latencyGroup), QStringLiteral("latencySpin"),
                         QStringLiteral("Doba odpovědi v ms"));
    latencySpin_->setRange(0, static_cast<int>(kLatencyMaxMs));
    latencySpin_->setSuffix(QStringLiteral(" ms"));
    auto* latency1Button =
        named(new QPushButton(QStringLiteral("1 ms"), latencyGroup),
              QStringLiteral("latency1msButton"), QStringLiteral("Doba odpovědi 1 ms"));
    auto* latency16Button =
        named(new QPushButton(QStringLiteral("16 ms"), latencyGroup),
              QStringLiteral("latency16msButton"), QStringLiteral("Doba odpovědi 16 ms"));
    latencyRow->addWidget(latencySpin_, 1);
    latencyRow->addWidget(latency1Button);
    latencyRow->addWidget(latency16Button);
    form->addWidget(latencyGroup);
    connect(latencySpin_, &QSpinBox::valueChanged, this,
            [this](int ms) { simulator_.setLatencyMs(module_, static_cast<std::uint32_t>(ms)); });
    // The shortcut buttons go through the spin box, so display and simulator stay in step by the
    // one connection above. A click that doesn't change the value emits nothing and sends nothing.
    connect(latency1Button, &QPushButton::clicked, this, [this] { latencySpin_->setValue(1); });
    connect(latency16Button, &QPushButton::clicked, this, [this] { latencySpin_->setValue(16); });

    auto* statusGroup = new QGroupBox(QStringLiteral("Device Status v identifikaci"), this);
    auto* statusLayout = new QVBoxLayout(statusGroup);
    auto* statusRow = new QHBoxLayout;
    statusEdit_ = named(new QLineEdit(statusGroup), QStringLiteral("deviceStatusEdit"),
                        QStringLiteral("Device Status"));
    // Latin-1 conversion gives at most one byte for each QChar, so 16 characters can't outgrow the
    // 16-byte field.
    statusEdit_->setMaxLength(kDeviceStatusChars);
    auto* statusButton =
        named(new QPushButton(QStringLiteral("Nastavit"), statusGroup),
              QStringLiteral("deviceStatusButton"), QStringLiteral("Nastavit Device Status"));
    statusRow->addWidget(statusEdit_, 1);
    statusRow->addWidget(statusButton);
    statusLayout->addLayout(statusRow);
    statusNote_ = new QLabel(pendingNote(), statusGroup);
    statusNote_->setObjectName(QStringLiteral("deviceStatusNote"));
    statusNote_->setWordWrap(true);
    statusLayout->addWidget(statusNote_);
    form->addWidget(statusGroup);
    connect(statusButton, &QPushButton::clicked, this, &ModuleTab::setDeviceStatus);
    // Enter in the field does the same as the button; mere typing sends nothing.
    connect(statusEdit_, &QLineEdit::returnPressed, this, &ModuleTab::setDeviceStatus);

    form->addStretch(1);
}

void ModuleTab::setDeviceStatus()
{
    // The module sends bytes; the text's characters above U+00FF have no byte and become '?'.
    simulator_.setDeviceStatus(module_, statusEdit_->text().toLatin1().toStdString());
    statusNote_->setText(QStringLiteral("Nastaveno; platí od příštího čtení identifikace."));
}

// Loads the module's settings into all controls and drops any status text typed but not yet set.
void ModuleTab::showModule(int module)
{
    module_ = module;
    const sim::ModuleSettings s = simulator_.settings(module_);
    // Without the blockers setChecked() would replug or unplug the module being shown, and
    // setValue() would write its latency back.
    const QSignalBlocker quietPlugged(pluggedBox_);
    const QSignalBlocker quietLatency(latencySpin_);
    const QSignalBlocker quietStatus(statusEdit_);
    pluggedBox_->setChecked(s.plugged);
    latencySpin_->setValue(static_cast<int>(s.latencyMs));
    statusEdit_->setText(deviceStatusOf(s.identification));
    // Replaces a "set" message that referred to the module shown before.
    statusNote_->setText(pendingNote());
}

// Meant for repeated calls: it leaves the latency and the status field alone, so text being typed
// is not overwritten.
void ModuleTab::refresh()
{
    const bool plugged = simulator_.settings(module_).plugged;
    if (pluggedBox_->isChecked() != plugged)
    {
        // The module has already changed state by itself; an unblocked setChecked() would issue
        // the unplug or replug a second time.
        const QSignalBlocker quiet(pluggedBox_);
        pluggedBox_->setChecked(plugged);
    }
}

} // namespace simwindow

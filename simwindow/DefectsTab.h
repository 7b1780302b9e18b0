// "Vady": defects the automatic test is to find, switched on for the chosen module on top of the
// deviations it came with; each module keeps its own choice.
#pragma once

#include "sim/Simulator.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace simwindow
{

class DefectsTab : public QWidget
{
public:
    explicit DefectsTab(sim::Simulator& simulator, QWidget* parent = nullptr);

    // The module's choice into the controls, without applying it again.
    void showModule(int module);

private:
    // The defects switched on in this window for one module, with their parameters.
    struct DefectChoice
    {
        bool stuckLow = false;
        int stuckLowBit = 0;
        bool stuckHigh = false;
        int stuckHighBit = 0;
        bool gain = false;
        int gainOutput = 1;
        double gainPercent = 97.0;
        bool aoutOffset = false;
        int aoutOffsetOutput = 0;
        double aoutOffsetMv = 50.0;
        bool ainOffset = false;
        int ainOffsetChannel = 0;
        double ainOffsetMv = 50.0;
        bool dead = false;
        int deadChannel = 0;
        bool noisy = false;
        int noisyChannel = 0;
        double noisyMv = 5.0;
        bool dacLow = false;
        int dacLowOutput = 0;
        int dacLowBit = 14;
        bool dacHigh = false;
        int dacHighOutput = 0;
        int dacHighBit = 7;
        bool aoutShort = false;
        bool ainShort = false;
        bool rangeGain = false;
        int rangeGainCode = 3;
        double rangeGainPercent = 98.0;
        bool wideShifted = false;
        bool zero = false;
        int zeroChannel = 0;
    };

    void applyDefects(); // the controls into the chosen module

    sim::Simulator& simulator_;
    int module_ = 0;
    std::vector<sim::Defects> ownDefects_; // per module, as the simulator started it
    std::vector<DefectChoice> choices_;    // per module

    QCheckBox* stuckLowBox_ = nullptr;
    QSpinBox* stuckLowBitSpin_ = nullptr;
    QCheckBox* stuckHighBox_ = nullptr;
    QSpinBox* stuckHighBitSpin_ = nullptr;
    QCheckBox* gainBox_ = nullptr;
    QComboBox* gainOutputBox_ = nullptr;
    QDoubleSpinBox* gainPercentSpin_ = nullptr;
    QCheckBox* aoutOffsetBox_ = nullptr;
    QComboBox* aoutOffsetOutputBox_ = nullptr;
    QDoubleSpinBox* aoutOffsetMvSpin_ = nullptr;
    QCheckBox* ainOffsetBox_ = nullptr;
    QSpinBox* ainOffsetChannelSpin_ = nullptr;
    QDoubleSpinBox* ainOffsetMvSpin_ = nullptr;
    QCheckBox* deadBox_ = nullptr;
    QSpinBox* deadChannelSpin_ = nullptr;
    QCheckBox* noisyBox_ = nullptr;
    QSpinBox* noisyChannelSpin_ = nullptr;
    QDoubleSpinBox* noisyMvSpin_ = nullptr;
    QCheckBox* dacLowBox_ = nullptr;
    QComboBox* dacLowOutputBox_ = nullptr;
    QSpinBox* dacLowBitSpin_ = nullptr;
    QCheckBox* dacHighBox_ = nullptr;
    QComboBox* dacHighOutputBox_ = nullptr;
    QSpinBox* dacHighBitSpin_ = nullptr;
    QCheckBox* aoutShortBox_ = nullptr;
    QCheckBox* ainShortBox_ = nullptr;
    QCheckBox* rangeGainBox_ = nullptr;
    QComboBox* rangeGainRangeBox_ = nullptr; // range code 1..7 as item data
    QDoubleSpinBox* rangeGainPercentSpin_ = nullptr;
    QCheckBox* wideShiftedBox_ = nullptr;
    QCheckBox* zeroBox_ = nullptr;
    QSpinBox* zeroChannelSpin_ = nullptr;
};

} // namespace simwindow

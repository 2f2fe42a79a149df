#pragma once
// The front panel of the simulated analyser on its line, shown.
#include "instruments/analyser/AnalyserFixture.h"
#include "instruments/panel/FrontPanel.h"

#include <memory>

namespace analysertest {

class PanelLine : public AnalyserLine {
protected:
    void SetUp() override {
        AnalyserLine::SetUp();
        panel = std::make_unique<TTavorineFrontPanel>(*inst);
        panel->show();
    }
    void TearDown() override {
        panel.reset();
        AnalyserLine::TearDown();
    }
    std::unique_ptr<TTavorineFrontPanel> panel;
};

} // namespace analysertest

#pragma once
#include "engine/connection/StartupSearch.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

namespace tav {

// The search window without a window: records what it showed and runs the
// nested loop a modal window would.
struct FakeSearchWindow : SearchWindow {
    QStringList log;
    bool open = false;
    QEventLoop* loop = nullptr;
    int userCloseMs = 20000; // a search nobody ends is closed "by the user"
    void show(const QString& text) override {
        log << "show " + text;
        open = true;
        QEventLoop l;
        loop = &l;
        QTimer::singleShot(userCloseMs, &l, [this, &l] {
            log << "closed by user";
            open = false;
            l.quit();
        });
        l.exec();
        loop = nullptr;
        open = false;
    }
    void close() override {
        log << "close";
        open = false;
        if (loop)
            loop->quit();
    }
    bool isShown() const override { return open; }
    void setText(const QString& text) override { log << "text " + text; }
};

} // namespace tav

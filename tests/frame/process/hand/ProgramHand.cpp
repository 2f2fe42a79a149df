// A test's hand on the running program: loaded into Tavorine (or the editor) with LD_PRELOAD by
// the process tests, it clicks what a user clicks and answers every question the
// way Enter answers it (or as told by "answer"). Commands come one a line from the FIFO named by
// TAV_HAND; each is answered on stderr with "hand: ok <command>" once done, and
// every message box shown is told as "hand: message <text>" (line ends as "|").
//
//   status <n> <text>    wait until status panel n reads text
//   status-not <n> <text> wait until it reads something else
//   enabled <name>       wait until the action or widget named is enabled
//   disabled <name>      wait until it is disabled
//   trigger <name>       trigger the action named (from the event loop)
//   power <n>            click analyser n's power switch
//   gas <n>              click analyser n's gas switch
//   sequence-page        show the analysis page with the sequence grid
//   results-page         show the analysis page with the results grid
//   tell <name>          say what the widgets of that name show
//   grab <file>          save a picture of the main window
//   windows              say which windows are shown
//   input <text>         the text for the next input box
//   file <path>          the file for the next file dialog
//   settled              wait until the clicks given have returned, their answers are
//                        used and no window is modal (nor the device search's shown)
//   close                close the main window (QWindow::close)
//   x                    the window system's close of the main window, as its X gives it
//   close-modal          close the dialog shown (not a message box) as its X does
//   hold <ms>            answer the message boxes from now on only after ms (0: at once)
//   answer <button>...   the buttons (their text: Yes, No, Cancel, OK) clicked in the next
//                        message boxes, one per box in order; then Enter again
//   cell <name> <col> <row> <text>  type text into a cell of the table or grid of that
//                        name (the shown dialog's first, else the main window's); col as
//                        the view shows it from 0, row from 1 (the sequence's line numbers)
//   rows <name> <top> <bottom>  select whole rows with the mouse in the line-number column
//   click <name or text> click the button (or trigger the action) of that object name or
//                        text in the shown dialog, else in the main window
//   modal <name>         wait until the dialog of that object name is the one shown
//   quiet                wait until the clicks and cells given have returned, their answers
//                        are used and no message box is shown (a dialog a triggered action
//                        opened may stay open)
//   tell-grid <name>     say every row of that table or grid that holds something
//   grab-modal <file>    save a picture of the dialog shown
//   box-pictures <prefix> save a picture of each message box from now on: prefix1.png, ...
//   tab <text>           show the page of that caption in the main window's tab bars
//   text <name> <text>   type text into the edit or spin box of that name (the shown dialog's
//                        first, else the main window's), as a user types it and leaves
//   check <name> <0|1>   click the check box of that name when it is not so already
//   drop                 forget every command still waiting (said at once, not queued)
//   choose <name> <text> pick the item of that text in the list of that name, as a click does
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <qpa/qwindowsysteminterface.h>
#include <QPointer>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

void say(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\n'), QLatin1Char('|'));
    std::fprintf(stderr, "hand: %s\n", t.toLocal8Bit().constData());
    std::fflush(stderr);
}

QWidget* mainWindow() {
    // A program's main window: the acquisition program's, the editor's or the service program's.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmTavorine") || w->objectName() == QLatin1String("frmEditor") ||
            w->objectName() == QLatin1String("frmQmkServ"))
            return w;
    return nullptr;
}

template <class T>
T* named(const QString& name) {
    QWidget* w = mainWindow();
    return w ? w->findChild<T*>(name) : nullptr;
}

// The window a user waits on: the modal one, else the device search's window,
// which stands without being modal (the main window's X must reach it).
QWidget* shownDialog() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String("tav::TfrmSearch"))
            return w;
    return nullptr;
}

// Where a user's hand goes: the dialog shown (not a message box), then the main window.
QList<QWidget*> shownPlaces() {
    QList<QWidget*> places;
    QWidget* modal = shownDialog();
    if (modal && !qobject_cast<QMessageBox*>(modal))
        places << modal;
    if (QWidget* w = mainWindow())
        places << w;
    return places;
}

// The object of that name where the hand goes first; where several have the name
// (a page per slot), the one on the page shown.
template <class T>
T* namedShown(const QString& name) {
    for (QWidget* place : shownPlaces()) {
        const QList<T*> all = place->template findChildren<T*>(name);
        for (T* t : all)
            if (t->isVisible())
                return t;
        if (!all.isEmpty())
            return all.first();
    }
    return nullptr;
}

QString plain(QString text) { return text.remove(QLatin1Char('&')); }

class Hand : public QObject {
public:
    explicit Hand(int fd) : fd_(fd), notifier_(fd, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { readCommands(); });
        // Looks at the modal windows and the awaited state as events flow,
        // nested loops included.
        look_.setInterval(20);
        connect(&look_, &QTimer::timeout, this, [this] { step(); });
        look_.start();
        connect(qApp, &QGuiApplication::lastWindowClosed, this, [] { say(QStringLiteral("last window closed")); });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [] { say(QStringLiteral("about to quit")); });
    }

private:
    // Does what a click does, from the event loop, as one that may open a dialog
    // whose questions are answered inside it.
    template <class F>
    void clickLater(QObject* context, F&& what) {
        QTimer::singleShot(0, context, [this, what = std::forward<F>(what)] {
            ++busy_;
            ++inDialog_;
            what();
            --inDialog_;
            --busy_;
        });
    }

    void readCommands() {
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            pending_.append(buf, n);
        }
        for (qsizetype nl; (nl = pending_.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending_.left(nl)).trimmed();
            pending_.remove(0, nl + 1);
            if (line == QLatin1String("drop")) {
                // A by-hand session's way out of a wait that will never end.
                for (const QString& c : std::as_const(queue_))
                    say(QStringLiteral("dropped ") + c);
                queue_.clear();
                say(QStringLiteral("ok drop"));
                continue;
            }
            queue_ << line;
        }
        step();
    }

    void answerModal() {
        QWidget* modal = shownDialog();
        if (!modal || modal == answered_ || !modal->isVisible())
            return;
        answered_ = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            say(QStringLiteral("message ") + box->text());
            if (!boxPrefix_.isEmpty()) {
                const QString file = QStringLiteral("%1%2.png").arg(boxPrefix_).arg(++boxes_);
                QTimer::singleShot(0, box, [box, file] { box->grab().save(file); });
            }
            if (!answers_.isEmpty()) {
                const QString answer = answers_.takeFirst();
                QPointer<QAbstractButton> button;
                for (QAbstractButton* b : box->buttons())
                    if (plain(b->text()).compare(answer, Qt::CaseInsensitive) == 0)
                        button = b;
                say(QStringLiteral("answer ") + (button ? answer : answer + QStringLiteral(" (no such button, Enter)")));
                if (button) {
                    QTimer::singleShot(holdMs_ + 10, button, [button] { button->click(); });
                    return;
                }
            }
            QTimer::singleShot(holdMs_, box, [box] {
                QWidget* target = box->focusWidget() ? box->focusWidget() : box;
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(target, &press);
                QCoreApplication::sendEvent(target, &release);
            });
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            say(QStringLiteral("input ") + input->labelText());
            const QString text = inputs_.isEmpty() ? input->textValue() : inputs_.takeFirst();
            QTimer::singleShot(0, input, [input, text] {
                input->setTextValue(text);
                input->accept();
            });
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            say(QStringLiteral("file dialog ") + files->windowTitle());
            const QString file = files_.isEmpty() ? QString() : files_.takeFirst();
            QTimer::singleShot(0, files, [files, file] {
                if (file.isEmpty()) {
                    files->reject();
                } else {
                    // Typed into the name box, then Open.
                    if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                        name->setText(file);
                    else
                        files->selectFile(file);
                    QMetaObject::invokeMethod(files, "accept");
                }
            });
        } else {
            say(QStringLiteral("modal %1 %2").arg(QLatin1String(modal->metaObject()->className()), modal->windowTitle()));
        }
    }

    // True when the command is done.
    bool run(const QString& command) {
        const QString verb = command.section(QLatin1Char(' '), 0, 0);
        const QString rest = command.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("status")) {
            auto* l = named<QLabel>(QStringLiteral("StatusPanel") + rest.section(QLatin1Char(' '), 0, 0));
            return l && l->text() == rest.section(QLatin1Char(' '), 1);
        }
        if (verb == QLatin1String("status-not")) {
            auto* l = named<QLabel>(QStringLiteral("StatusPanel") + rest.section(QLatin1Char(' '), 0, 0));
            return l && l->text() != rest.section(QLatin1Char(' '), 1);
        }
        if (verb == QLatin1String("enabled")) {
            if (auto* a = named<QAction>(rest))
                return a->isEnabled();
            auto* w = named<QWidget>(rest);
            return w && w->isEnabled();
        }
        if (verb == QLatin1String("disabled")) {
            if (auto* a = named<QAction>(rest))
                return !a->isEnabled();
            auto* w = named<QWidget>(rest);
            return w && !w->isEnabled();
        }
        if (verb == QLatin1String("trigger")) {
            QPointer<QAction> a = named<QAction>(rest);
            if (!a)
                return false;
            QTimer::singleShot(0, a, [this, a] {
                ++busy_; // what the action opens is answered inside it
                a->trigger();
                --busy_;
            });
            return true;
        }
        if (verb == QLatin1String("power") || verb == QLatin1String("gas")) {
            QWidget* panel = named<QWidget>(QStringLiteral("TavorineInst") + rest);
            if (!panel)
                return false;
            // The power switch stands above the gas switch.
            const bool top = verb == QLatin1String("power");
            QWidget* power = nullptr;
            for (QWidget* w : panel->findChildren<QWidget*>()) {
                if (!QLatin1String(w->metaObject()->className()).endsWith(QLatin1String("TPanelSwitch")))
                    continue;
                const int y = w->mapTo(panel, QPoint()).y();
                if (!power || (top ? y < power->mapTo(panel, QPoint()).y() : y > power->mapTo(panel, QPoint()).y()))
                    power = w;
            }
            if (!power)
                return false;
            QPointer<QWidget> sw = power;
            QTimer::singleShot(0, sw, [this, sw] {
                ++busy_;
                const QPointF at(sw->width() / 2.0, sw->height() / 2.0);
                QMouseEvent press(QEvent::MouseButtonPress, at, sw->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
                QCoreApplication::sendEvent(sw, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, at, sw->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                    Qt::NoModifier);
                if (sw)
                    QCoreApplication::sendEvent(sw, &release);
                --busy_;
            });
            return true;
        }
        if (verb == QLatin1String("sequence-page") || verb == QLatin1String("results-page")) {
            auto* main = named<QTabWidget>(QStringLiteral("pgcMain"));
            auto* inner = named<QTabWidget>(QStringLiteral("pgcSeqRes"));
            QWidget* analysis = named<QWidget>(QStringLiteral("tshAnalysis"));
            if (!main || !inner || !analysis)
                return false;
            main->setCurrentWidget(analysis);
            inner->setCurrentIndex(verb == QLatin1String("results-page") ? 1 : 0);
            return true;
        }
        if (verb == QLatin1String("tell")) {
            // "parent/child": the child in the widget of that name.
            QWidget* in = mainWindow();
            const QString child = rest.section(QLatin1Char('/'), -1);
            if (rest.contains(QLatin1Char('/')))
                in = named<QWidget>(rest.section(QLatin1Char('/'), 0, 0));
            if (!in)
                return true;
            for (QWidget* w : in->findChildren<QWidget*>(child)) {
                QString text;
                if (auto* e = qobject_cast<QLineEdit*>(w))
                    text = e->text();
                else if (auto* sp = qobject_cast<QAbstractSpinBox*>(w))
                    text = sp->text();
                else if (auto* l = qobject_cast<QLabel*>(w))
                    text = l->text();
                say(QStringLiteral("%1 = %2 (%3)").arg(rest, text, w->isEnabled() ? "enabled" : "disabled"));
            }
            return true;
        }
        if (verb == QLatin1String("grab")) {
            if (QWidget* w = mainWindow())
                w->grab().save(rest);
            return true;
        }
        if (verb == QLatin1String("windows")) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    say(QStringLiteral("window %1 \"%2\" quitOnClose=%3")
                            .arg(QLatin1String(w->metaObject()->className()), w->windowTitle())
                            .arg(w->testAttribute(Qt::WA_QuitOnClose)));
            for (QWindow* w : QGuiApplication::topLevelWindows())
                if (w->isVisible())
                    say(QStringLiteral("qwindow %1 %2").arg(QLatin1String(w->metaObject()->className()), w->objectName()));
            return true;
        }
        if (verb == QLatin1String("input")) {
            inputs_ << rest;
            return true;
        }
        if (verb == QLatin1String("file")) {
            files_ << rest;
            return true;
        }
        if (verb == QLatin1String("hold")) {
            holdMs_ = rest.toInt();
            return true;
        }
        if (verb == QLatin1String("answer")) {
            answers_ << rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return true;
        }
        if (verb == QLatin1String("cell")) {
            const QStringList f = rest.split(QLatin1Char(' '));
            auto* view = f.size() >= 3 ? namedShown<QAbstractItemView>(f[0]) : nullptr;
            if (!view || !view->model())
                return false;
            const QModelIndex at = view->model()->index(f[2].toInt() - 1, f[1].toInt());
            if (!at.isValid()) {
                say(QStringLiteral("no cell %1 %2 in %3").arg(f[1], f[2], f[0]));
                return true; // a wrong command does not hold up the ones after it
            }
            const QString text = rest.section(QLatin1Char(' '), 3);
            QPointer<QAbstractItemView> v = view;
            QTimer::singleShot(0, view, [this, v, at, text] {
                ++busy_;
                ++inDialog_; // a check the typed text starts is answered inside it
                v->setCurrentIndex(at);
                v->model()->setData(at, text, Qt::EditRole);
                --inDialog_;
                --busy_;
            });
            return true;
        }
        if (verb == QLatin1String("rows")) {
            const QStringList f = rest.split(QLatin1Char(' '));
            auto* view = f.size() == 3 ? namedShown<QAbstractItemView>(f[0]) : nullptr;
            if (!view || !view->model())
                return false;
            QPointer<QAbstractItemView> v = view;
            const int top = f[1].toInt() - 1, bottom = f[2].toInt() - 1;
            QTimer::singleShot(0, view, [v, top, bottom] {
                auto mouse = [&](QEvent::Type type, int row) {
                    const QPointF at = v->visualRect(v->model()->index(row, 0)).center();
                    QMouseEvent e(type, at, v->viewport()->mapToGlobal(at),
                                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(v->viewport(), &e);
                };
                v->scrollTo(v->model()->index(top, 0));
                mouse(QEvent::MouseButtonPress, top);
                if (v && bottom != top)
                    mouse(QEvent::MouseMove, bottom);
                if (v)
                    mouse(QEvent::MouseButtonRelease, bottom);
            });
            return true;
        }
        if (verb == QLatin1String("click")) {
            for (QWidget* place : shownPlaces()) {
                for (QAbstractButton* b : place->findChildren<QAbstractButton*>())
                    if (b->isVisible() && (b->objectName() == rest || plain(b->text()) == rest)) {
                        if (!b->isEnabled())
                            return false;
                        QPointer<QAbstractButton> button = b;
                        clickLater(b, [button] {
                            button->click();
                        });
                        return true;
                    }
                for (QAction* a : place->findChildren<QAction*>())
                    if (a->objectName() == rest || plain(a->text()) == rest) {
                        if (!a->isEnabled())
                            return false;
                        QPointer<QAction> action = a;
                        clickLater(a, [action] {
                            action->trigger();
                        });
                        return true;
                    }
            }
            return false;
        }
        if (verb == QLatin1String("tab")) {
            QWidget* w = mainWindow();
            for (QTabWidget* t : w ? w->findChildren<QTabWidget*>() : QList<QTabWidget*>())
                for (int i = 0; i < t->count(); ++i)
                    if (plain(t->tabText(i)) == rest) {
                        t->setCurrentIndex(i);
                        return true;
                    }
            return false;
        }
        if (verb == QLatin1String("text")) {
            const QString name = rest.section(QLatin1Char(' '), 0, 0);
            const QString text = rest.section(QLatin1Char(' '), 1);
            QWidget* target = namedShown<QLineEdit>(name);
            if (!target)
                target = namedShown<QAbstractSpinBox>(name);
            if (!target || !target->isEnabled())
                return false;
            QPointer<QWidget> t = target;
            clickLater(target, [t, text] {
                QLineEdit* e = qobject_cast<QLineEdit*>(t.data());
                if (auto* sp = qobject_cast<QAbstractSpinBox*>(t.data()))
                    e = sp->findChild<QLineEdit*>();
                if (e) {
                    e->setFocus();
                    e->selectAll();
                    e->insert(text); // textEdited, as typed
                    if (t)
                        QMetaObject::invokeMethod(t.data(), "editingFinished");
                }
            });
            return true;
        }
        if (verb == QLatin1String("choose")) {
            auto* box = namedShown<QComboBox>(rest.section(QLatin1Char(' '), 0, 0));
            const int i = box ? box->findText(rest.section(QLatin1Char(' '), 1)) : -1;
            if (!box || !box->isEnabled() || i < 0)
                return false;
            QPointer<QComboBox> b = box;
            clickLater(box, [b, i] {
                b->setCurrentIndex(i);
                if (b)
                    emit b->activated(i);
            });
            return true;
        }
        if (verb == QLatin1String("check")) {
            const QString name = rest.section(QLatin1Char(' '), 0, 0);
            auto* box = namedShown<QAbstractButton>(name);
            if (!box || !box->isEnabled())
                return false;
            if (box->isChecked() == (rest.section(QLatin1Char(' '), 1) == QLatin1String("1")))
                return true;
            QPointer<QAbstractButton> b = box;
            clickLater(box, [b] {
                b->click();
            });
            return true;
        }
        if (verb == QLatin1String("modal")) {
            QWidget* modal = shownDialog();
            return modal && modal->objectName() == rest;
        }
        if (verb == QLatin1String("quiet"))
            return inDialog_ == 0 && answers_.isEmpty() &&
                   !qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (verb == QLatin1String("tell-grid")) {
            auto* view = namedShown<QAbstractItemView>(rest);
            if (!view || !view->model())
                return true;
            const QAbstractItemModel* m = view->model();
            for (int r = 0; r < m->rowCount(); ++r) {
                QStringList cells;
                bool any = false;
                for (int c = 0; c < m->columnCount(); ++c) {
                    cells << m->index(r, c).data().toString();
                    any = any || (c > 0 && !cells.last().isEmpty());
                }
                while (!cells.isEmpty() && cells.last().isEmpty())
                    cells.removeLast();
                if (any)
                    say(QStringLiteral("row %1 | %2").arg(r + 1).arg(cells.join(QStringLiteral(" | "))));
            }
            return true;
        }
        if (verb == QLatin1String("grab-modal")) {
            if (QWidget* modal = shownDialog())
                modal->grab().save(rest);
            return true;
        }
        if (verb == QLatin1String("box-pictures")) {
            boxPrefix_ = rest;
            boxes_ = 0;
            return true;
        }
        if (verb == QLatin1String("settled"))
            return busy_ == 0 && inputs_.isEmpty() && files_.isEmpty() && answers_.isEmpty() &&
                   !shownDialog();
        if (verb == QLatin1String("close-modal")) {
            QWidget* modal = shownDialog();
            if (!modal || qobject_cast<QMessageBox*>(modal) || !modal->windowHandle())
                return false;
            QPointer<QWindow> win = modal->windowHandle();
            QTimer::singleShot(0, win, [win] {
                const QString title = win->title();
                win->close();
                say(QStringLiteral("closed modal ") + title);
            });
            return true;
        }
        if (verb == QLatin1String("x")) {
            // As the window system delivers the X: dropped for a window that a
            // modal one blocks.
            QWidget* w = mainWindow();
            if (!w || !w->windowHandle())
                return false;
            QPointer<QWindow> win = w->windowHandle();
            QTimer::singleShot(0, win, [this, win] {
                QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(win);
                say(QStringLiteral("x given"));
                run(QStringLiteral("windows"));
            });
            return true;
        }
        if (verb == QLatin1String("close")) {
            QWidget* w = mainWindow();
            if (!w || !w->windowHandle())
                return false;
            QPointer<QWindow> win = w->windowHandle();
            QTimer::singleShot(0, win, [this, win] {
                win->close();
                say(QStringLiteral("closed"));
                run(QStringLiteral("windows"));
            });
            return true;
        }
        say(QStringLiteral("unknown command ") + command);
        return true;
    }

    void step() {
        // What the status line says, as it changes: the test's log reads as the user's view.
        for (int i = 1; i <= 2; ++i)
            if (auto* l = named<QLabel>(QStringLiteral("StatusPanel%1").arg(i)); l && l->text() != shown_[i - 1]) {
                shown_[i - 1] = l->text();
                say(QStringLiteral("status %1 %2").arg(i).arg(l->text()));
            }
        answerModal();
        while (!queue_.isEmpty() && run(queue_.first()))
            say(QStringLiteral("ok ") + queue_.takeFirst());
    }

    int fd_;
    QSocketNotifier notifier_;
    QTimer look_;
    QByteArray pending_;
    QStringList queue_;
    QStringList inputs_;
    QStringList files_;
    QPointer<QWidget> answered_;
    QString shown_[2];
    int busy_ = 0;
    int holdMs_ = 0;
    QStringList answers_;
    QString boxPrefix_;
    int boxes_ = 0;
    int inDialog_ = 0; // clicks and typed cells not yet returned (a dialog they opened may still run)
};

void startHand() {
    const QByteArray fifo = qgetenv("TAV_HAND");
    if (fifo.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Read and write: the FIFO never reads as ended while the test has not opened it yet.
    const int fd = ::open(fifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "hand: cannot open %s\n", fifo.constData());
        return;
    }
    new Hand(fd);
    say(QStringLiteral("ready"));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startHand)

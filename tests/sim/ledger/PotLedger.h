#pragma once
#include <QList>
#include <QMap>
#include <QString>

#include <cmath>

// What a simulated dilutor did to each tray position, written from the
// commands it was given: the probe moved over a position, took some ml there,
// filled a pot with diluent up to a volume, stopped part way. A chemist's view
// of the tray, kept apart from whatever decided the commands.
namespace tav::sim {

class PotLedger {
public:
    // What stands at a source position: a stock of a concentration, or a sample.
    struct Source {
        double conc = 0;
        QString sample; // empty: a stock
    };
    // What went into a pot since it was last emptied.
    struct Fill {
        int source = 0;     // position taken from (0: nothing taken)
        Source what;        // what stood there when it was taken
        double taken = 0;   // ml taken
        double total = 0;   // ml in the pot once filled
        bool whole = false; // the fill ran to its end
    };

    void PutSource(int pos, Source s) { sources_[pos] = s; }
    const QMap<int, Source>& Sources() const { return sources_; }

    // The commands.
    void MoveOver(int pos) { over_ = pos; }
    void Take(double ml) {
        takenFrom_ = over_;
        taken_ = ml;
    }
    // What the probe took went to waste (stopped before the pot).
    void Rinse() {
        taken_ = 0;
        takenFrom_ = 0;
    }
    // Diluent into the pot up to total ml; whole: the fill ran to its end.
    void FillPot(int pot, double total, bool whole) {
        QList<Fill>& f = pots_[pot];
        if (!f.isEmpty())
            onTop_ << pot;
        const int from = taken_ > 0 ? takenFrom_ : 0;
        f << Fill{from, sources_.value(from), taken_ > 0 ? taken_ : 0, total, whole};
        taken_ = 0;
        takenFrom_ = 0;
        ++fills_;
    }
    // The chemist emptied the pot.
    void Empty(int pot) { pots_.remove(pot); }

    bool Holds(int pot) const { return pots_.contains(pot); }
    const QList<Fill> Fills(int pot) const { return pots_.value(pot); }
    QList<int> Pots() const { return pots_.keys(); }
    // Pots filled while they held something, in order; cleared by TakeOnTop.
    QList<int> TakeOnTop() {
        QList<int> out = onTop_;
        onTop_.clear();
        return out;
    }
    int FillCount() const { return fills_; }

    // A pot that holds one whole dilution of a stock: its concentration.
    bool StandardIn(int pot, double& conc) const {
        const QList<Fill> f = pots_.value(pot);
        if (f.size() != 1 || !f[0].whole || f[0].total <= 0)
            return false;
        if (f[0].source == 0) {
            conc = 0; // diluent only: a blank
            return true;
        }
        if (!f[0].what.sample.isEmpty() || f[0].what.conc <= 0)
            return false;
        conc = f[0].what.conc * f[0].taken / f[0].total;
        return true;
    }
    // A pot that holds one whole dilution of a sample: the sample's name.
    QString SampleIn(int pot) const {
        const QList<Fill> f = pots_.value(pot);
        if (f.size() != 1 || !f[0].whole || f[0].source == 0)
            return {};
        return f[0].what.sample;
    }
    // What the pot holds, in words, for a failure's message.
    QString Describe(int pot) const {
        const QList<Fill> f = pots_.value(pot);
        if (f.isEmpty())
            return QStringLiteral("nothing");
        QStringList parts;
        for (const Fill& x : f) {
            const Source s = x.what;
            const QString what = x.source == 0         ? QStringLiteral("diluent")
                                 : s.sample.isEmpty() ? QStringLiteral("stock %1").arg(s.conc)
                                                      : s.sample;
            parts << QStringLiteral("%1 ml %2 to %3 ml%4")
                         .arg(x.taken)
                         .arg(what)
                         .arg(x.total)
                         .arg(x.whole ? QString() : QStringLiteral(" (cut short)"));
        }
        return parts.join(QStringLiteral(" + "));
    }

private:
    QMap<int, Source> sources_;
    QMap<int, QList<Fill>> pots_;
    QList<int> onTop_;
    int over_ = 0, takenFrom_ = 0;
    double taken_ = 0;
    int fills_ = 0;
};

} // namespace tav::sim

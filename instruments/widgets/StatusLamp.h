#pragma once
#include <QColor>
#include <QWidget>

// A small round status lamp: one colour when lit, another when not.
namespace tav {

class TStatusLamp : public QWidget {
    Q_OBJECT
public:
    explicit TStatusLamp(QWidget* parent = nullptr, QColor litColor = Qt::green, QColor notLitColor = Qt::red);

    bool Lit() const { return lit_; }
    void setLit(bool on);
    QColor LitColor() const { return litColor_; }
    QColor NotLitColor() const { return notLitColor_; }
    QColor currentColor() const { return lit_ ? litColor_ : notLitColor_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool lit_ = false;
    QColor litColor_, notLitColor_;
};

} // namespace tav

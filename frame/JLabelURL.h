#pragma once
#include <QColor>
#include <QLabel>

// A label that opens its caption as a web or mail address when clicked.
namespace tav {

class TJLabelURL : public QLabel {
    Q_OBJECT
public:
    explicit TJLabelURL(QWidget* parent = nullptr);
    explicit TJLabelURL(const QString& caption, QWidget* parent = nullptr);

    QColor JClickColor() const { return FClickColor; }
    void SetJClickColor(const QColor& color);

    // The address a caption opens: "mailto:" in front of a caption with "@" unless
    // it already holds "MAILTO" (any case), else "http://" unless it holds "HTTP".
    static QString linkTarget(const QString& caption);

    // Link cursor: the web cursor without "@", the mail cursor with it.
    virtual void SetNewCursor();
    bool mailCursor() const { return mailCursor_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* e) override;

private:
    void init();

    QColor FClickColor = Qt::red;
    bool mailCursor_ = false;
};

} // namespace tav

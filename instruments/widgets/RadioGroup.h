#pragma once
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// A captioned group of radio buttons laid out in columns, with an item index
// that may also be "none" (-1). Setting the index in code emits nothing; a
// user's click emits clicked with the new index.
namespace tav {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);

    int itemIndex() const;
    void setItemIndex(int index);
    void setItems(const QStringList& items);
    QStringList items() const;
    QRadioButton* button(int index) const;
    int Tag = 0;

signals:
    void clicked(int index);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutButtons();

    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
    int columns_;
};

} // namespace tav

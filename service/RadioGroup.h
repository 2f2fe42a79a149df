#pragma once
#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

// A captioned group of radio buttons with one selected item (or none), laid
// out in columns. Selecting an item by program fires OnClick like a user
// click unless told otherwise; the panels rely on that to send commands.
namespace tav::svc {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString& caption, QWidget* parent = nullptr, int columns = 1);

    void SetItems(const QStringList& items);
    QStringList Items() const { return items_; }
    void SetColumns(int n);
    int ItemIndex() const { return index_; }
    // -1 selects nothing.
    void SetItemIndex(int i, bool fireClick = true);
    void SetItemEnabled(int i, bool on);
    bool ItemEnabled(int i) const;
    QRadioButton* Button(int i) const { return buttons_.value(i); }
    int Tag = 0;

signals:
    void OnClick(tav::svc::TRadioGroup* sender);

private:
    void Relayout();

    QStringList items_;
    QList<QRadioButton*> buttons_;
    QButtonGroup* group_;
    QGridLayout* grid_;
    int columns_ = 1;
    int index_ = -1;
};

} // namespace tav::svc

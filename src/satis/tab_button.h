#pragma once
// A category tab of the quick-sale screen: green with white text when its position is the
// selected one, light grey with dark text otherwise. A tap reports its own position.
#include <QPushButton>

class TabButton : public QPushButton {
    Q_OBJECT
public:
    TabButton(const QString& label, int index, int selectedIndex, QWidget* parent = nullptr);
    void setSelectedIndex(int selected);
    int index() const { return m_index; }

signals:
    void tapped(int index);

private:
    int m_index;
};

// Lays its children out left to right, wrapping onto as many lines as needed.
class WrapRow : public QWidget {
    Q_OBJECT
public:
    explicit WrapRow(int spacing, QWidget* parent = nullptr) : QWidget(parent), m_spacing(spacing) {}
    void setItems(const QList<QWidget*>& items);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return QSize(400, heightForWidth(width() > 0 ? width() : 400)); }
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width() > 0 ? width() : 400)); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;
    QList<QWidget*> m_items;
    int m_spacing;
};

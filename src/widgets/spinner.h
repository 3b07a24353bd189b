#pragma once
#include <QWidget>

class QTimer;

// The busy indicator: a turning arc in the highlight colour (44 × 44 unless resized).
// It turns only while shown. Object name "busySpinner".
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
};

#pragma once
// A USB scanner types a code's digits a few milliseconds apart and ends it with Enter.
// ScanBurst watches the keys that reach the widgets of one screen and turns such a burst
// into one `scanned(code)`, wherever the focus sits on that screen: on a button, on the
// cart grid, on nothing. The burst's keys are kept from the focused widget, so the Enter
// that ends a scan never presses the button that has the focus.
//
// Keys typed into a text field (a line edit, a spin box, an editable drop-down) are left
// to that field: the scan field handles its own Enter, and a quantity typed into a
// dialog's field is a quantity. Keys inside an open overlay dialog are left alone too: the
// dialog owns the keyboard while it is open.
//
// A key counts as part of a burst when it follows the previous one within maxGap
// milliseconds; a slower digit starts a new burst, and a burst shorter than minLength
// digits is no scan (its Enter goes on to the focused widget as usual).
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

class ScanBurst : public QObject {
    Q_OBJECT
public:
    // Watches the keys reaching `screen` and its children; owned by the screen.
    explicit ScanBurst(QWidget* screen);
    ~ScanBurst() override;

    void setMaxGap(int ms) { m_maxGap = ms; }
    void setMinLength(int n) { m_minLength = n; }
    // The clock the gaps are measured with, in milliseconds (tests step it by hand).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // True for widgets whose keys are text: a scan there belongs to the field.
    static bool takesText(const QWidget* w);

signals:
    void scanned(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool watches(QObject* receiver) const;

    QPointer<QWidget> m_screen;
    QString m_digits;
    qint64 m_last = 0;
    int m_maxGap = 60;
    int m_minLength = 4;
    std::function<qint64()> m_clock;
};

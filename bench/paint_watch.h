#pragma once
// Notes when the watched widget is painted: the benchmarks' "first cards on screen".
#include <QEvent>
#include <QObject>

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

#pragma once
// The window size of the screenshot tools: $VURA_SHOT_SIZE ("1366x768"), 1920x1080 when
// unset. tests/support/shots_at_sizes.sh runs every tool at the sizes a till must serve.
#include <QByteArray>
#include <QSize>
#include <QtGlobal>

inline QSize shotSize()
{
    const QList<QByteArray> parts = qgetenv("VURA_SHOT_SIZE").split('x');
    if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0) return QSize(parts[0].toInt(), parts[1].toInt());
    return QSize(1920, 1080);
}

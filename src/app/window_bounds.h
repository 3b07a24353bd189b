#pragma once
// Where the window goes when it is restored from maximised: 1920 x 1080 at the top-left
// corner, clamped to the screen's available area (a smaller screen, or a panel along an
// edge), so no part of the window (the title bar's right end with the offline mark) is
// ever off the screen. A screen that holds the whole 1920 x 1080 gets exactly that.
#include <QRect>

namespace window_bounds {

inline constexpr QSize kRestoreSize{1920, 1080};

inline QRect restoreBounds(const QRect& available)
{
    if (!available.isValid()) return QRect(QPoint(0, 0), kRestoreSize);
    const QRect wanted(QPoint(0, 0), kRestoreSize);
    if (available.contains(wanted)) return wanted;
    const QPoint topLeft(qMax(available.left(), 0), qMax(available.top(), 0));
    const QPoint corner = available.contains(topLeft) ? topLeft : available.topLeft();
    return QRect(corner, kRestoreSize).intersected(available);
}

} // namespace window_bounds

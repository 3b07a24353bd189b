#include "slip_printer.h"

#include <cmath>

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPdfWriter>

namespace slip_printer {

namespace {

QFont slipFont(bool bold)
{
    // DejaVu Sans carries every Turkish letter and ₺; it is a dependency of the package.
    static const bool loaded = [] {
        for (const char* f : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(f));
        return true;
    }();
    Q_UNUSED(loaded);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(8);
    f.setBold(bold);
    // No ligatures: "fişidir" must read back as f-i, not as the one "ﬁ" glyph.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

} // namespace

Slip render(const QList<Line>& lines, int widthMm)
{
    const double width = widthMm == 58 ? 58 : 80;
    const double margin = 3;
    const double usable = width - 2 * margin;
    const double lineMm = 4.2;        // one row of 8 pt text
    const double charMm = 1.65;       // a wide average letter of 8 pt DejaVu Sans

    // The page is as long as the content, so the roll is cut right after the footer.
    double rows = 0;
    for (const Line& l : lines)
        rows += l.center ? qMax(1.0, std::ceil(l.left.size() * charMm / usable)) : 1.0;
    const double height = qMax(40.0, rows * lineMm + 2 * margin + 6);

    Slip out;
    out.media = QStringLiteral("Custom.%1x%2mm").arg(int(width)).arg(int(std::ceil(height)));
    QBuffer buffer(&out.pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter p(&buffer);
    p.setResolution(600);
    p.setCreator(QStringLiteral("Vura"));
    p.setTitle(QStringLiteral("Fiş"));
    const QPageSize rulo(QSizeF(width, height), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    p.setPageLayout(QPageLayout(rulo, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));

    QPainter painter(&p);
    const double px = p.resolution() / 25.4;  // device pixels per millimetre
    const QFont normal = slipFont(false);
    const QFont bold = slipFont(true);
    const double x0 = margin * px, w = usable * px, row = lineMm * px;
    double y = margin * px;
    for (const Line& l : lines) {
        painter.setFont(l.bold ? bold : normal);
        if (l.rule) {
            painter.setPen(QPen(Qt::black, 0.25 * px, Qt::DashLine));
            painter.drawLine(QPointF(x0, y + row / 2), QPointF(x0 + w, y + row / 2));
            y += row;
            continue;
        }
        painter.setPen(Qt::black);
        if (l.center) {
            QRectF used;
            painter.drawText(QRectF(x0, y, w, 100 * row), Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, l.left, &used);
            y += qMax(row, used.height() + 0.6 * px);
            continue;
        }
        const QRectF r(x0, y, w, row);
        painter.drawText(r, Qt::AlignLeft | Qt::AlignTop, l.left);
        if (!l.right.isEmpty()) painter.drawText(r, Qt::AlignRight | Qt::AlignTop, l.right);
        y += row;
    }
    painter.end();
    return out;
}

} // namespace slip_printer

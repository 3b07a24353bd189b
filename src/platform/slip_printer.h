#pragma once
// A roll-paper slip drawn as a PDF for the printing system. Text stays text in the PDF the
// spooler receives, in DejaVu Sans (Turkish letters and the lira sign).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace slip_printer {

// One row of a slip: a left and a right text (amount columns are right-aligned), or a
// centred text, or a dashed rule across the paper.
struct Line {
    QString left;
    QString right;
    bool bold = false;
    bool center = false;
    bool rule = false;
};

// The slip as a PDF of one page `widthMm` wide (80 or 58) and as long as the lines need,
// with the IPP media keyword that asks the printer for that much paper. Drawn here, without
// the printing system: handing it over is printing.h's.
struct Slip {
    QByteArray pdf;
    QString media;  // "Custom.80x64mm"
};
Slip render(const QList<Line>& lines, int widthMm);

} // namespace slip_printer

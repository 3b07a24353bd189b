#pragma once
// The system's printers (through Qt Print Support, which talks to CUPS) and the printing of
// a roll-paper slip on one of them. Text stays text in the PDF the spooler receives, in
// DejaVu Sans (Turkish letters and the lira sign).
#include "result.h"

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

// Names of the printers the system knows; the default one.
QStringList printers();
QString defaultPrinter();

// Prints the lines on `printer` on paper `widthMm` wide (80 or 58), as long as the lines
// need. A missing printer, or one the system reports stopped or in error, is a failure
// with a Turkish text for the cashier; nothing waits on the printer.
vura::Status print(const QString& printer, const QList<Line>& lines, int widthMm);

} // namespace slip_printer

#pragma once
// Pages of a fixed size (shelf labels on a roll or on A4 sheets) printed on one of the
// system's printers. The caller draws the pages; the printer list is the slip printer's.
#include "result.h"

#include <QSizeF>
#include <QString>
#include <functional>

class QPagedPaintDevice;

namespace label_printer {

// Prints on `printer` pages of `pageMm` without margins, drawn by `draw` (which begins its
// own painter on the device). A missing printer, or one reported stopped or in error, is a
// failure with a Turkish text, as is a failing `draw`.
vura::Status print(const QString& printer, const QSizeF& pageMm, const QString& title,
                   const std::function<vura::Status(QPagedPaintDevice&)>& draw);

} // namespace label_printer

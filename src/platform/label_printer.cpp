/*
 * Prints fixed-size label pages on a named system printer. It first checks that the printer exists
 * and is not in error or aborted, then leaves all drawing to the caller's function.
 */
#include "label_printer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace label_printer {

vura::Status print(const QString& printer, const QSizeF& pageMm, const QString& title,
                   const std::function<vura::Status(QPagedPaintDevice&)>& draw)
{
    if (printer.isEmpty()) return vura::Failure(QStringLiteral("Etiket yazıcısı seçilmemiş"));
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
    if (info.isNull()) return vura::Failure(QStringLiteral("Yazıcı bulunamadı: ") + printer);
    if (info.state() == QPrinter::Error || info.state() == QPrinter::Aborted)
        return vura::Failure(QStringLiteral("Yazıcı kapalı ya da hatada: ") + printer);
    QPrinter p(info, QPrinter::HighResolution);
    p.setOutputFormat(QPrinter::NativeFormat);
    // Full page and zero margins let the caller draw from the paper's very edge. ExactMatch keeps
    // the size as given instead of snapping it to a standard paper.
    p.setFullPage(true);
    p.setDocName(title);
    const QPageSize size(pageMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    p.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    return draw(p);
}

} // namespace label_printer
